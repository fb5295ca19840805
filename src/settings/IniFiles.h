#pragma once
// The per-user settings store: sections of named values in one INI file per program
// ($XDG_CONFIG_HOME/Brightloom/<program>.conf), written through on every change.
#include "support/VCLFuncs.h"
#include <QString>
#include <cstdint>
#include <memory>

class QSettings;

namespace Brightloom {

// The maker's name: the folder of every settings file.
extern const QString CompanyName;

// The store interface: string and integer values by section and value name, plus the typed
// operations (the TIniHelper set) built on them.
class TCustomIniFile
{
public:
  virtual ~TCustomIniFile() = default;
  virtual QString ReadString(const QString& Section, const QString& Ident,
                             const QString& Default) = 0;
  virtual void WriteString(const QString& Section, const QString& Ident, const QString& Value) = 0;
  // A value that is not integer text gives the default.
  virtual int32_t ReadInteger(const QString& Section, const QString& Ident, int32_t Default);
  virtual void WriteInteger(const QString& Section, const QString& Ident, int32_t Value);

  // ---- TIniHelper ----
  // Identifiers without "cl" ("Red"), "#RRGGBB", "$"/"0x" hex; an unreadable text raises
  // EConvertError.
  TColor ReadColor(const QString& Section, const QString& Ident, TColor Default);
  void WriteColor(const QString& Section, const QString& Ident, TColor Value);
  // A number (true unless 0), "True" or "False" in any case; anything else gives the default.
  bool ReadBool(const QString& Section, const QString& Ident, bool Default);
  void WriteBool(const QString& Section, const QString& Ident, bool Value);
  // The stored folder, or its nearest existing parent, or the resolved default.
  QString ReadDirectory(const QString& Section, const QString& Ident, const QString& Default);
  void WriteDirectory(const QString& Section, const QString& Ident, const QString& Value);
};

// The store on an INI file. A file that cannot be read reads as empty; one that does not parse
// gives what could be read and is set aside as "<name>.bad" by the first write; a write that
// cannot reach the file raises EInOutError.
class TSettingsIniFile : public TCustomIniFile
{
public:
  explicit TSettingsIniFile(const QString& FileName);
  ~TSettingsIniFile() override;
  QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
  void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
  const QString& FileName() const { return FFileName; }

private:
  void SetAsideUnreadable();
  QString FFileName;
  std::unique_ptr<QSettings> FSettings;
};

// "\Software\" + CompanyName + "\" + program name.
QString BranchName(const QString& ProgramName);
// The INI file that holds a branch: the per-user configuration folder + the branch below
// "\Software\" as folders + ".conf". Under pkexec the folder is that of the calling user.
QString StoreFileName(const QString& Branch);

// The process-wide store; empty until DefaultINI first runs, then kept for the life of the
// process. Tests may set it to a store of their own.
extern TCustomIniFile* SettingsINI;
TCustomIniFile* DefaultINI();

} // namespace Brightloom
