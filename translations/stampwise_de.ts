<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Align</name>
    <message>
        <source>Alignment cancelled.</source>
        <translation>Ausrichtung abgebrochen.</translation>
    </message>
    <message>
        <source>The photos are too small to align.</source>
        <translation>Die Fotos sind zu klein zum Ausrichten.</translation>
    </message>
    <message>
        <source>The photos have too few features in common (%1 matches).</source>
        <translation>Die Fotos haben zu wenige gemeinsame Merkmale (%1 Übereinstimmungen).</translation>
    </message>
    <message>
        <source>The matching features do not agree on one transform (%1 of %2 fit).</source>
        <translation>Die übereinstimmenden Merkmale ergeben keine gemeinsame Transformation (%1 von %2 passen).</translation>
    </message>
    <message>
        <source>The transform found is not one between two shots of one scene taken by hand.</source>
        <translation>Die gefundene Transformation passt nicht zu zwei aus der Hand aufgenommenen Bildern einer Szene.</translation>
    </message>
    <message>
        <source>The photos could not be matched pixel by pixel.</source>
        <translation>Die Fotos ließen sich nicht Pixel für Pixel abgleichen.</translation>
    </message>
    <message>
        <source>The features and the pixels disagree on the alignment.</source>
        <translation>Merkmale und Pixel ergeben unterschiedliche Ausrichtungen.</translation>
    </message>
    <message>
        <source>The alignment does not fit the photos closely enough (residual %1 px).</source>
        <translation>Die Ausrichtung passt nicht genau genug zu den Fotos (Restabweichung %1 px).</translation>
    </message>
</context>
<context>
    <name>Arguments</name>
    <message>
        <source>Usage: %1 [SOURCE [TARGET]]
       %1 --shots SOURCE SHOT... TARGET
       %1 --help | --version

Retouches the TARGET photo with pixels painted from the SOURCE photo, a
second shot of the same scene at the same size.

  SOURCE     the photo painted from (left view)
  TARGET     the photo painted on and saved (right view)
  --shots    more shots of the scene, at the target&apos;s size: the first is
             the source, the last the target, the others are added as
             shots 2, 3 and on (keys 1 to 9 pick one, 0 the clean plate)
  --         every argument after it is a file name
  -h, --help     show this text and end
  -v, --version  show the program&apos;s name and version and end
</source>
        <translation>Aufruf: %1 [QUELLE [ZIEL]]
       %1 --shots QUELLE AUFNAHME... ZIEL
       %1 --help | --version

Retuschiert das ZIEL-Foto mit Pixeln, die aus dem QUELL-Foto gemalt werden, einer
zweiten Aufnahme derselben Szene in derselben Größe.

  QUELLE     das Foto, aus dem gemalt wird (linke Ansicht)
  ZIEL       das Foto, auf das gemalt und das gespeichert wird (rechte Ansicht)
  --shots    weitere Aufnahmen der Szene in der Größe des Ziels: die erste ist
             die Quelle, die letzte das Ziel, die übrigen kommen als
             Aufnahmen 2, 3 usw. hinzu (Tasten 1 bis 9 wählen, 0 den leeren Hintergrund)
  --         jedes weitere Argument ist ein Dateiname
  -h, --help     diesen Text zeigen und beenden
  -v, --version  Programmname und Version zeigen und beenden
</translation>
    </message>
</context>
<context>
    <name>AutoUpdate</name>
    <message>
        <source>Update Current v%1 despite the same version online?</source>
        <translation>Aktuelle v%1 trotz gleicher Version online aktualisieren?</translation>
    </message>
    <message>
        <source>Update Current v%1 despite online version being %2?</source>
        <translation>Aktuelle v%1 aktualisieren, obwohl online Version %2 ist?</translation>
    </message>
    <message>
        <source>Unable to update!</source>
        <translation>Aktualisierung nicht möglich!</translation>
    </message>
    <message>
        <source>Ignore this version?</source>
        <translation>Diese Version überspringen?</translation>
    </message>
    <message>
        <source>New version %1was released on %2.

(You&apos;re currently running v%3 from %4)

Download &amp; Install%5</source>
        <translation>Neue Version %1vom %2 ist erschienen.

(Sie verwenden zurzeit v%3 vom %4)

Herunterladen &amp; installieren%5</translation>
    </message>
</context>
<context>
    <name>Brightloom::TMainForm</name>
    <message>
        <source>Load Source Image</source>
        <translation>Quellbild laden</translation>
    </message>
    <message>
        <source>Save Target Image</source>
        <translation>Zielbild speichern</translation>
    </message>
    <message>
        <source>Swap Images</source>
        <translation>Bilder tauschen</translation>
    </message>
    <message>
        <source>Undo Last Edit</source>
        <translation>Letzte Bearbeitung rückgängig</translation>
    </message>
    <message>
        <source>Redo Last Undo</source>
        <translation>Rückgängig gemachte Bearbeitung wiederholen</translation>
    </message>
    <message>
        <source>Brish Size:</source>
        <translation>Pinselgröße:</translation>
    </message>
    <message>
        <source>Feather:</source>
        <translation>Weiche Kante:</translation>
    </message>
    <message>
        <source>Brush Colour:</source>
        <translation>Pinselfarbe:</translation>
    </message>
    <message>
        <source>Brush Transparency:</source>
        <translation>Pinseltransparenz:</translation>
    </message>
    <message>
        <source>Dual Brushes?</source>
        <translation>Zwei Pinsel?</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Open Source File</source>
        <translation>Quelldatei ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open &amp;Target File</source>
        <translation>&amp;Zieldatei öffnen</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>Zu&amp;letzt geöffnet</translation>
    </message>
    <message>
        <source>&amp;Save Output File</source>
        <translation>Ergebnis &amp;speichern</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>Ver&amp;größern</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>Ver&amp;kleinern</translation>
    </message>
    <message>
        <source>&amp;Fit in Window</source>
        <translation>In Fenster &amp;einpassen</translation>
    </message>
    <message>
        <source>&amp;Actual Pixels</source>
        <translation>&amp;Originalpixel</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>Auto-Update?</source>
        <translation>Automatisch aktualisieren?</translation>
    </message>
    <message>
        <source>Check for Update</source>
        <translation>Nach Aktualisierung suchen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Keyboard</source>
        <translation>&amp;Tastatur</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>Save modified file?</source>
        <translation>Geänderte Datei speichern?</translation>
    </message>
    <message>
        <source>Target file (%1) must match source size (%2)</source>
        <translation>Die Zieldatei (%1) muss die Größe der Quelle (%2) haben</translation>
    </message>
    <message>
        <source>Images appear only %1% identical. Are you sure it was the right target image?</source>
        <translation>Die Bilder scheinen nur zu %1% übereinzustimmen. Ist das wirklich das richtige Zielbild?</translation>
    </message>
    <message>
        <source>Load a source image first.</source>
        <translation>Bitte zuerst ein Quellbild laden.</translation>
    </message>
    <message>
        <source>%1 no longer exists: removed from the recent pairs.</source>
        <translation>%1 existiert nicht mehr: aus den zuletzt geöffneten Paaren entfernt.</translation>
    </message>
    <message>
        <source>%1 pairs whose files no longer exist were removed from the recent pairs.</source>
        <translation>%1 Paare, deren Dateien nicht mehr existieren, wurden aus den zuletzt geöffneten Paaren entfernt.</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(keine)</translation>
    </message>
    <message>
        <source>%1 already exists.
Replace it?</source>
        <translation>%1 existiert bereits.
Ersetzen?</translation>
    </message>
    <message>
        <source>Unknown extension</source>
        <translation>Unbekannte Endung</translation>
    </message>
    <message>
        <source>Cannot determine file format from file extension. Please pick one</source>
        <translation>Das Dateiformat lässt sich nicht aus der Endung bestimmen. Bitte eines wählen</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Clone brush retouching: paint pixels from a source photo onto a target photo of the same scene.</source>
        <translation>Retusche mit dem Kopierpinsel: Pixel aus einem Quellfoto auf ein Zielfoto derselben Szene malen.</translation>
    </message>
    <message>
        <source>Align Source to Target</source>
        <translation>Quelle am Ziel ausrichten</translation>
    </message>
    <message>
        <source>Show Differences</source>
        <translation>Unterschiede zeigen</translation>
    </message>
    <message>
        <source>Match Brightness</source>
        <translation>Helligkeit angleichen</translation>
    </message>
    <message>
        <source>Brightness not matched: %1</source>
        <translation>Helligkeit nicht angeglichen: %1</translation>
    </message>
    <message>
        <source>Painting from the source as loaded.</source>
        <translation>Es wird aus der Quelle wie geladen gemalt.</translation>
    </message>
    <message>
        <source>Painting from the aligned source.</source>
        <translation>Es wird aus der ausgerichteten Quelle gemalt.</translation>
    </message>
    <message>
        <source>Aligning the source to the target... (Esc stops)</source>
        <translation>Quelle wird am Ziel ausgerichtet ... (Esc hält an)</translation>
    </message>
    <message>
        <source>The photos are %1 px apart: Edit &gt; Align Source to Target (Ctrl+L) lines them up.</source>
        <translation>Die Fotos liegen %1 px auseinander: Bearbeiten &gt; Quelle am Ziel ausrichten (Strg+L) bringt sie zur Deckung.</translation>
    </message>
    <message>
        <source>Alignment stopped; nothing changed.</source>
        <translation>Ausrichtung angehalten; nichts wurde geändert.</translation>
    </message>
    <message>
        <source>The source could not be aligned. %1</source>
        <translation>Die Quelle konnte nicht ausgerichtet werden. %1</translation>
    </message>
    <message>
        <source>The source cannot be aligned to the target; nothing was changed.

%1</source>
        <translation>Die Quelle lässt sich nicht am Ziel ausrichten; nichts wurde geändert.

%1</translation>
    </message>
    <message>
        <source>Source aligned to the target (it was %1 px off).</source>
        <translation>Quelle am Ziel ausgerichtet (sie lag %1 px daneben).</translation>
    </message>
    <message>
        <source>The update server did not answer; nothing was checked. Please try again later.</source>
        <translation>Der Aktualisierungsserver hat nicht geantwortet; nichts wurde geprüft. Bitte später erneut versuchen.</translation>
    </message>
    <message>
        <source>No update available</source>
        <translation>Keine Aktualisierung verfügbar</translation>
    </message>
    <message>
        <source>Checking for an update...</source>
        <translation>Suche nach einer Aktualisierung ...</translation>
    </message>
    <message>
        <source>All images (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp *.heic *.heif *.avif);;JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;GIF (*.gif);;TIFF (*.tif *.tiff);;WebP (*.webp);;HEIF (*.heic *.heif);;AVIF (*.avif)</source>
        <translation>Alle Bilder (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp *.heic *.heif *.avif);;JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;GIF (*.gif);;TIFF (*.tif *.tiff);;WebP (*.webp);;HEIF (*.heic *.heif);;AVIF (*.avif)</translation>
    </message>
    <message>
        <source>JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;TIFF (*.tif *.tiff);;WebP (*.webp);;HEIF (*.heic *.heif);;AVIF (*.avif);;All files (*)</source>
        <translation>JPEG (*.jpg *.jpeg);;PNG (*.png);;Bitmap (*.bmp);;TIFF (*.tif *.tiff);;WebP (*.webp);;HEIF (*.heic *.heif);;AVIF (*.avif);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Still loading %1: %2 was not opened.</source>
        <translation>%1 wird noch geladen: %2 wurde nicht geöffnet.</translation>
    </message>
    <message>
        <source>nothing else</source>
        <translation>nichts anderes</translation>
    </message>
    <message>
        <source>Saving %1...</source>
        <translation>%1 wird gespeichert ...</translation>
    </message>
    <message>
        <source>Edits are not being kept safe: %1</source>
        <translation>Die Änderungen werden nicht gesichert: %1</translation>
    </message>
    <message>
        <source>Stampwise was not closed properly. Restore the unsaved edits of %1?</source>
        <translation>Stampwise wurde nicht ordnungsgemäß beendet. Die ungespeicherten Änderungen an %1 wiederherstellen?</translation>
    </message>
    <message>
        <source>Delete the unsaved edits of %1? They can be restored only while the files are as they were.</source>
        <translation>Die ungespeicherten Änderungen an %1 löschen? Sie lassen sich nur wiederherstellen, solange die Dateien unverändert sind.</translation>
    </message>
    <message>
        <source>Preview Source in Brush</source>
        <translation>Vorschau der Quelle im Pinsel</translation>
    </message>
    <message>
        <source>Add Shots...</source>
        <translation>Aufnahmen hinzufügen...</translation>
    </message>
    <message>
        <source>Remove Shot</source>
        <translation>Aufnahme entfernen</translation>
    </message>
    <message>
        <source>Paint from Clean Plate</source>
        <translation>Aus dem leeren Hintergrund malen</translation>
    </message>
    <message>
        <source>Add Shots</source>
        <translation>Aufnahmen hinzufügen</translation>
    </message>
    <message>
        <source>Shot file (%1) must match target size (%2)</source>
        <translation>Die Aufnahme (%1) muss die Größe des Zielbilds (%2) haben</translation>
    </message>
    <message>
        <source>Images appear only %1% identical. Are you sure %2 is a shot of this scene?</source>
        <translation>Die Bilder scheinen nur zu %1% gleich zu sein. Ist %2 sicher eine Aufnahme dieser Szene?</translation>
    </message>
    <message>
        <source>The clean plate needs two shots.</source>
        <translation>Der leere Hintergrund braucht zwei Aufnahmen.</translation>
    </message>
    <message>
        <source>There is no shot %1.</source>
        <translation>Es gibt keine Aufnahme %1.</translation>
    </message>
    <message>
        <source>Shots: %1</source>
        <translation>Aufnahmen: %1</translation>
    </message>
    <message>
        <source>Shot %1 not aligned: %2</source>
        <translation>Aufnahme %1 nicht ausgerichtet: %2</translation>
    </message>
    <message>
        <source>Shot %1: brightness not matched: %2</source>
        <translation>Aufnahme %1: Helligkeit nicht angeglichen: %2</translation>
    </message>
    <message>
        <source>The journal of %1 is damaged after stroke %2 of %3. Restore the first %2?</source>
        <translation>Das Änderungsprotokoll von %1 ist nach Strich %2 von %3 beschädigt. Die ersten %2 wiederherstellen?</translation>
    </message>
    <message>
        <source>Restoring the edits of %1...</source>
        <translation>Die Änderungen an %1 werden wiederhergestellt …</translation>
    </message>
</context>
<context>
    <name>Document</name>
    <message>
        <source>Cannot open %1: the file does not exist</source>
        <translation>%1 lässt sich nicht öffnen: die Datei existiert nicht</translation>
    </message>
    <message>
        <source>Cannot open %1: it is a folder</source>
        <translation>%1 lässt sich nicht öffnen: es ist ein Ordner</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>%1 lässt sich nicht öffnen: %2</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>keine Berechtigung</translation>
    </message>
    <message>
        <source>Cannot open %1: the file is empty</source>
        <translation>%1 lässt sich nicht öffnen: die Datei ist leer</translation>
    </message>
    <message>
        <source>%1 is damaged: %2</source>
        <translation>%1 ist beschädigt: %2</translation>
    </message>
    <message>
        <source>Cannot load %1. %2</source>
        <translation>%1 lässt sich nicht laden. %2</translation>
    </message>
    <message>
        <source>Load a source image first.</source>
        <translation>Bitte zuerst ein Quellbild laden.</translation>
    </message>
    <message>
        <source>%1 is still loading; %2 was not opened.</source>
        <translation>%1 wird noch geladen; %2 wurde nicht geöffnet.</translation>
    </message>
    <message>
        <source>Cannot load &quot;%1&quot;. %2</source>
        <translation>„%1“ lässt sich nicht laden. %2</translation>
    </message>
    <message>
        <source>There is no target image to save.</source>
        <translation>Es gibt kein Zielbild zum Speichern.</translation>
    </message>
    <message>
        <source>The target was not saved to &quot;%1&quot;. %2</source>
        <translation>Das Ziel wurde nicht unter „%1“ gespeichert. %2</translation>
    </message>
    <message>
        <source>the transparency</source>
        <translation>die Transparenz</translation>
    </message>
    <message>
        <source>the 16 bits per channel (it keeps 8)</source>
        <translation>die 16 Bit je Kanal (sie behält 8)</translation>
    </message>
    <message>
        <source>the colour profile</source>
        <translation>das Farbprofil</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>A %1 file cannot hold %2 of this image: saved in it, they are lost. </source>
        <translation>Eine %1-Datei kann %2 dieses Bildes nicht aufnehmen: darin gespeichert, gehen sie verloren. </translation>
    </message>
    <message>
        <source>%1 after the picture is not kept: the saved file holds the picture only. </source>
        <translation>%1 nach dem Bild bleibt nicht erhalten: die gespeicherte Datei enthält nur das Bild. </translation>
    </message>
    <message>
        <source>The motion part (video)</source>
        <translation>Der Bewegungsteil (Video)</translation>
    </message>
    <message>
        <source>The data</source>
        <translation>Die Daten</translation>
    </message>
    <message>
        <source>Save anyway?</source>
        <translation>Trotzdem speichern?</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>„%1“ lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>Cannot make the folder &quot;%1&quot;.</source>
        <translation>Der Ordner „%1“ lässt sich nicht anlegen.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is in use.</source>
        <translation>„%1“ wird gerade verwendet.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no plain file name.</source>
        <translation>„%1“ ist kein einfacher Dateiname.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; changed on the disk since it was opened.</source>
        <translation>„%1“ wurde auf dem Datenträger geändert, seit die Datei geöffnet wurde.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; holds no edits to restore.</source>
        <translation>„%1“ enthält keine Änderungen zum Wiederherstellen.</translation>
    </message>
    <message>
        <source>%1 cannot be found: the edits cannot be restored.</source>
        <translation>%1 ist nicht zu finden: Die Änderungen lassen sich nicht wiederherstellen.</translation>
    </message>
    <message>
        <source>%1 has changed since the edits were made: they cannot be restored.</source>
        <translation>%1 wurde seit den Änderungen verändert: Sie lassen sich nicht wiederherstellen.</translation>
    </message>
    <message>
        <source>The copy of %1 kept with the edits is missing or damaged: they cannot be restored.</source>
        <translation>Die mit den Änderungen aufbewahrte Kopie von %1 fehlt oder ist beschädigt: Sie lassen sich nicht wiederherstellen.</translation>
    </message>
    <message>
        <source>the aligned source</source>
        <translation>der ausgerichteten Quelle</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is damaged: the edits cannot be restored.</source>
        <translation>„%1“ ist beschädigt: Die Änderungen lassen sich nicht wiederherstellen.</translation>
    </message>
    <message>
        <source>Load a target image first.</source>
        <translation>Bitte zuerst ein Zielbild laden.</translation>
    </message>
    <message>
        <source>The file&apos;s other picture is not kept: the saved file holds the picture shown only. </source>
        <translation>Das andere Bild der Datei bleibt nicht erhalten: die gespeicherte Datei enthält nur das gezeigte Bild. </translation>
    </message>
    <message>
        <source>The file&apos;s other %1 pictures are not kept: the saved file holds the picture shown only. </source>
        <translation>Die anderen %1 Bilder der Datei bleiben nicht erhalten: die gespeicherte Datei enthält nur das gezeigte Bild. </translation>
    </message>
    <message>
        <source>&quot;%1&quot; was written by an earlier version: it can be restored only as a journal of its own.</source>
        <translation>„%1“ stammt von einer früheren Version: Es lässt sich nur als eigenes Änderungsprotokoll wiederherstellen.</translation>
    </message>
    <message>
        <source>The restored picture differs from the edits after stroke %1: this version paints them otherwise, so they are not restored.</source>
        <translation>Das wiederhergestellte Bild weicht nach Strich %1 von den Änderungen ab: Diese Version malt sie anders, darum werden sie nicht wiederhergestellt.</translation>
    </message>
    <message>
        <source>The journal is damaged after record %1 (stroke %2): only the edits before it can be restored.</source>
        <translation>Das Änderungsprotokoll ist nach Eintrag %1 (Strich %2) beschädigt: Nur die Änderungen davor lassen sich wiederherstellen.</translation>
    </message>
</context>
<context>
    <name>GainField</name>
    <message>
        <source>Brightness matching cancelled.</source>
        <translation>Angleichen der Helligkeit abgebrochen.</translation>
    </message>
    <message>
        <source>The photos differ in size, so their brightness cannot be matched.</source>
        <translation>Die Fotos sind verschieden groß, daher kann ihre Helligkeit nicht angeglichen werden.</translation>
    </message>
    <message>
        <source>Too little of the photos agrees to match their brightness.</source>
        <translation>Zu wenig in den Fotos stimmt überein, um ihre Helligkeit anzugleichen.</translation>
    </message>
</context>
<context>
    <name>HeifIO</name>
    <message>
        <source>the picture data ends early</source>
        <translation>die Bilddaten enden zu früh</translation>
    </message>
    <message>
        <source>Cannot read the %1 image: %2</source>
        <translation>Das %1-Bild lässt sich nicht lesen: %2</translation>
    </message>
    <message>
        <source>Out of memory while loading the image</source>
        <translation>Nicht genug Speicher beim Laden des Bildes</translation>
    </message>
    <message>
        <source>Cannot read the %1 image: no picture</source>
        <translation>Das %1-Bild lässt sich nicht lesen: kein Bild enthalten</translation>
    </message>
    <message>
        <source>Cannot read the %1 image: %2 bits per channel</source>
        <translation>Das %1-Bild lässt sich nicht lesen: %2 Bit je Kanal</translation>
    </message>
    <message>
        <source>Cannot encode the image: %1</source>
        <translation>Das Bild lässt sich nicht codieren: %1</translation>
    </message>
    <message>
        <source>Out of memory while saving the image</source>
        <translation>Nicht genug Speicher beim Speichern des Bildes</translation>
    </message>
    <message>
        <source>Cannot write the %1 image: %2</source>
        <translation>Das %1-Bild lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>There is no image to save</source>
        <translation>Es gibt kein Bild zum Speichern</translation>
    </message>
</context>
<context>
    <name>ImageIO</name>
    <message>
        <source>The image is too large (%1x%2 pixels); at most %3 megapixels can be loaded</source>
        <translation>Das Bild ist zu groß (%1x%2 Pixel); höchstens %3 Megapixel lassen sich laden</translation>
    </message>
    <message>
        <source>Not enough free memory to load the image (%1x%2 pixels need %3 MB, %4 MB are free)</source>
        <translation>Nicht genug freier Speicher für das Bild (%1x%2 Pixel brauchen %3 MB, %4 MB sind frei)</translation>
    </message>
    <message>
        <source>Out of memory while loading the image</source>
        <translation>Nicht genug Speicher beim Laden des Bildes</translation>
    </message>
    <message>
        <source>the file ends before the picture data</source>
        <translation>die Datei endet vor den Bilddaten</translation>
    </message>
    <message>
        <source>Cannot read the %1 image: it is no HEIF file</source>
        <translation>Das %1-Bild lässt sich nicht lesen: es ist keine HEIF-Datei</translation>
    </message>
    <message>
        <source>Unknown image file type %1</source>
        <translation>Unbekannter Bilddateityp %1</translation>
    </message>
    <message>
        <source>Unknown or unsupported image file format</source>
        <translation>Unbekanntes oder nicht unterstütztes Bilddateiformat</translation>
    </message>
    <message>
        <source>Cannot read the %1: %2</source>
        <translation>%1 lässt sich nicht lesen: %2</translation>
    </message>
    <message>
        <source>the picture data ends early</source>
        <translation>die Bilddaten enden zu früh</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;: %2</source>
        <translation>Die Datei „%1“ lässt sich nicht anlegen: %2</translation>
    </message>
    <message>
        <source>Cannot write file &quot;%1&quot;: %2</source>
        <translation>Die Datei „%1“ lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>There is no image to save</source>
        <translation>Es gibt kein Bild zum Speichern</translation>
    </message>
    <message>
        <source>Cannot write %1 files</source>
        <translation>%1-Dateien lassen sich nicht schreiben</translation>
    </message>
    <message>
        <source>The image reader has no bitmap attached</source>
        <translation>Dem Bildleser ist keine Bitmap zugeordnet</translation>
    </message>
</context>
<context>
    <name>Journal</name>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Die Datei „%1“ lässt sich nicht öffnen. %2</translation>
    </message>
    <message>
        <source>Cannot read file &quot;%1&quot;.</source>
        <translation>Die Datei „%1“ lässt sich nicht lesen.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; changed while it was read.</source>
        <translation>„%1“ wurde verändert, während sie gelesen wurde.</translation>
    </message>
    <message>
        <source>This is not a journal.</source>
        <translation>Dies ist kein Änderungsprotokoll.</translation>
    </message>
    <message>
        <source>The snapshot is damaged.</source>
        <translation>Die Momentaufnahme ist beschädigt.</translation>
    </message>
    <message>
        <source>Not enough memory for the snapshot.</source>
        <translation>Nicht genug Arbeitsspeicher für die Momentaufnahme.</translation>
    </message>
    <message>
        <source>Cannot rename &quot;%1&quot;: %2</source>
        <translation>„%1“ lässt sich nicht umbenennen: %2</translation>
    </message>
</context>
<context>
    <name>JournalWriter</name>
    <message>
        <source>Cannot sync the folder &quot;%1&quot;: %2</source>
        <translation>Der Ordner „%1“ lässt sich nicht auf den Datenträger schreiben: %2</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>„%1“ lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>Cannot make &quot;%1&quot;: %2</source>
        <translation>„%1“ lässt sich nicht anlegen: %2</translation>
    </message>
    <message>
        <source>Cannot replace &quot;%1&quot;: %2</source>
        <translation>„%1“ lässt sich nicht ersetzen: %2</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>„%1“ lässt sich nicht öffnen: %2</translation>
    </message>
</context>
<context>
    <name>PrivateFolder</name>
    <message>
        <source>&quot;%1&quot; is a symbolic link.</source>
        <translation>„%1“ ist ein symbolischer Link.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a folder.</source>
        <translation>„%1“ ist kein Ordner.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; belongs to another user.</source>
        <translation>„%1“ gehört einem anderen Benutzer.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is open to other users (its mode is %2, not 0700).</source>
        <translation>„%1“ ist für andere Benutzer offen (Modus %2 statt 0700).</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>„%1“ lässt sich nicht öffnen: %2</translation>
    </message>
    <message>
        <source>Cannot make the folder &quot;%1&quot;.</source>
        <translation>Der Ordner „%1“ lässt sich nicht anlegen.</translation>
    </message>
    <message>
        <source>Cannot make the folder &quot;%1&quot;: %2</source>
        <translation>Der Ordner „%1“ lässt sich nicht anlegen: %2</translation>
    </message>
    <message>
        <source>Cannot open the folder &quot;%1&quot;: %2</source>
        <translation>Der Ordner „%1“ lässt sich nicht öffnen: %2</translation>
    </message>
</context>
<context>
    <name>JpegDecoder</name>
    <message>
        <source>Cannot turn an image of %1 bytes a pixel</source>
        <translation>Ein Bild mit %1 Byte je Pixel lässt sich nicht drehen</translation>
    </message>
    <message>
        <source>Out of memory while loading the image</source>
        <translation>Nicht genug Speicher beim Laden des Bildes</translation>
    </message>
    <message>
        <source>the reduced size differs between decoders</source>
        <translation>die verkleinerte Größe unterscheidet sich zwischen den Decodern</translation>
    </message>
    <message>
        <source>Cannot read the JPEG image: %1</source>
        <translation>Das JPEG-Bild lässt sich nicht lesen: %1</translation>
    </message>
    <message>
        <source>Cannot read the JPEG image: CMYK is not decoded here</source>
        <translation>Das JPEG-Bild lässt sich nicht lesen: CMYK wird hier nicht decodiert</translation>
    </message>
    <message>
        <source>The JPEG decoder cannot reduce by %1</source>
        <translation>Der JPEG-Decoder kann nicht um %1 verkleinern</translation>
    </message>
    <message>
        <source>the picture data ends early</source>
        <translation>die Bilddaten enden zu früh</translation>
    </message>
    <message>
        <source>the picture data is corrupt</source>
        <translation>die Bilddaten sind beschädigt</translation>
    </message>
    <message>
        <source>Lossless JPEG files are not supported</source>
        <translation>Verlustfreie JPEG-Dateien werden nicht unterstützt</translation>
    </message>
    <message>
        <source>%1-bit JPEG files are not supported</source>
        <translation>JPEG-Dateien mit %1 Bit werden nicht unterstützt</translation>
    </message>
    <message>
        <source>Hierarchical JPEG files are not supported</source>
        <translation>Hierarchische JPEG-Dateien werden nicht unterstützt</translation>
    </message>
    <message>
        <source>Arithmetic-coded JPEG files are not supported</source>
        <translation>Arithmetisch codierte JPEG-Dateien werden nicht unterstützt</translation>
    </message>
    <message>
        <source> (column %1 is missing)</source>
        <translation> (Spalte %1 fehlt)</translation>
    </message>
    <message>
        <source> (row %1 is missing)</source>
        <translation> (Zeile %1 fehlt)</translation>
    </message>
    <message>
        <source> (columns %1 to %2 are missing)</source>
        <translation> (Spalten %1 bis %2 fehlen)</translation>
    </message>
    <message>
        <source> (rows %1 to %2 are missing)</source>
        <translation> (Zeilen %1 bis %2 fehlen)</translation>
    </message>
</context>
<context>
    <name>PngIO</name>
    <message>
        <source>Cannot read the PNG image: the file is truncated</source>
        <translation>Das PNG-Bild lässt sich nicht lesen: die Datei ist abgeschnitten</translation>
    </message>
    <message>
        <source>Cannot read the PNG image: %1</source>
        <translation>Das PNG-Bild lässt sich nicht lesen: %1</translation>
    </message>
    <message>
        <source>Cannot write the PNG image: %1</source>
        <translation>Das PNG-Bild lässt sich nicht schreiben: %1</translation>
    </message>
    <message>
        <source>Cannot write the PNG image: compression failed</source>
        <translation>Das PNG-Bild lässt sich nicht schreiben: die Kompression ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Out of memory while loading the image</source>
        <translation>Nicht genug Speicher beim Laden des Bildes</translation>
    </message>
    <message>
        <source>Cannot read the PNG image: unexpected row layout</source>
        <translation>Das PNG-Bild lässt sich nicht lesen: unerwarteter Zeilenaufbau</translation>
    </message>
    <message>
        <source>Cannot write the PNG image: unsupported pixel format</source>
        <translation>Das PNG-Bild lässt sich nicht schreiben: nicht unterstütztes Pixelformat</translation>
    </message>
    <message>
        <source>Out of memory while saving the image</source>
        <translation>Nicht genug Speicher beim Speichern des Bildes</translation>
    </message>
</context>
<context>
    <name>Prompts</name>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation>&amp;Ignorieren</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;Alle</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>N&amp;ein für alle</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>Ja für a&amp;lle</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>A&amp;bort</source>
        <translation>A&amp;bbrechen</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>StatusTexts</name>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Open the source photo</source>
        <translation>Quellfoto öffnen</translation>
    </message>
    <message>
        <source>Open the target photo</source>
        <translation>Zielfoto öffnen</translation>
    </message>
    <message>
        <source>Save the target</source>
        <translation>Ziel speichern</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Zoom in, out</source>
        <translation>Vergrößern, verkleinern</translation>
    </message>
    <message>
        <source>Fit the photo in the view</source>
        <translation>Foto in die Ansicht einpassen</translation>
    </message>
    <message>
        <source>Actual pixels (100%)</source>
        <translation>Originalpixel (100 %)</translation>
    </message>
    <message>
        <source>Wheel, pinch</source>
        <translation>Mausrad, Zwei-Finger-Geste</translation>
    </message>
    <message>
        <source>Zoom around the pointer</source>
        <translation>Um den Zeiger zoomen</translation>
    </message>
    <message>
        <source>Middle drag, Space+drag</source>
        <translation>Mittlere Taste ziehen, Leertaste+Ziehen</translation>
    </message>
    <message>
        <source>Move the photo</source>
        <translation>Foto verschieben</translation>
    </message>
    <message>
        <source>[ and ]</source>
        <translation>[ und ]</translation>
    </message>
    <message>
        <source>Smaller, larger brush</source>
        <translation>Kleinerer, größerer Pinsel</translation>
    </message>
    <message>
        <source>Shift+[ and Shift+]</source>
        <translation>Umschalt+[ und Umschalt+]</translation>
    </message>
    <message>
        <source>Less, more feather</source>
        <translation>Weniger, mehr weiche Kante</translation>
    </message>
    <message>
        <source>This list</source>
        <translation>Diese Liste</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Clean plate</source>
        <translation>Leerer Hintergrund</translation>
    </message>
    <message>
        <source>Clean plate (being made)</source>
        <translation>Leerer Hintergrund (wird erstellt)</translation>
    </message>
    <message>
        <source>Shot %1 of %2</source>
        <translation>Aufnahme %1 von %2</translation>
    </message>
    <message>
        <source>%1 (not aligned)</source>
        <translation>%1 (nicht ausgerichtet)</translation>
    </message>
    <message>
        <source>1 to 9</source>
        <translation>1 bis 9</translation>
    </message>
    <message>
        <source>Paint from shot 1 to 9</source>
        <translation>Aus Aufnahme 1 bis 9 malen</translation>
    </message>
    <message>
        <source>Paint from the clean plate</source>
        <translation>Aus dem leeren Hintergrund malen</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>TColorComboBox</name>
    <message>
        <source>Custom...</source>
        <translation>Eigene ...</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Eigene</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Schwarz</translation>
    </message>
    <message>
        <source>Maroon</source>
        <translation>Kastanienbraun</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Olive</source>
        <translation>Oliv</translation>
    </message>
    <message>
        <source>Navy</source>
        <translation>Marineblau</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Lila</translation>
    </message>
    <message>
        <source>Teal</source>
        <translation>Blaugrün</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Grau</translation>
    </message>
    <message>
        <source>Silver</source>
        <translation>Silber</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Lime</source>
        <translation>Hellgrün</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Gelb</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Fuchsia</source>
        <translation>Fuchsia</translation>
    </message>
    <message>
        <source>Aqua</source>
        <translation>Türkis</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Weiß</translation>
    </message>
</context>
<context>
    <name>TImageEnView</name>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Die Datei „%1“ lässt sich nicht öffnen. %2</translation>
    </message>
    <message>
        <source>Cannot load &quot;%1&quot;. %2</source>
        <translation>„%1“ lässt sich nicht laden. %2</translation>
    </message>
</context>
<context>
    <name>TiffReader</name>
    <message>
        <source>Out of memory while loading the image</source>
        <translation>Nicht genug Speicher beim Laden des Bildes</translation>
    </message>
    <message>
        <source>Cannot read the TIFF image: the file is damaged or truncated</source>
        <translation>Das TIFF-Bild lässt sich nicht lesen: die Datei ist beschädigt oder abgeschnitten</translation>
    </message>
</context>
<context>
    <name>TiffWriter</name>
    <message>
        <source>Cannot write the TIFF image: unsupported pixel format</source>
        <translation>Das TIFF-Bild lässt sich nicht schreiben: nicht unterstütztes Pixelformat</translation>
    </message>
    <message>
        <source>Cannot write the TIFF image: %1</source>
        <translation>Das TIFF-Bild lässt sich nicht schreiben: %1</translation>
    </message>
</context>
<context>
    <name>UpdateDialogs</name>
    <message>
        <source>Downloading the update...</source>
        <translation>Die Aktualisierung wird heruntergeladen ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
