#!/usr/bin/env python3
"""End-to-end update tests: an installed driver program is updated over a loopback HTTP server
serving a folder made by the release tool; faults must leave the installation unchanged."""
import argparse, base64, functools, glob, hashlib, http.server, json, os, resource, shutil, signal, socket, stat
import subprocess, sys, tempfile, threading, time, unittest, zipfile

ARGS = None
GUID = "{5B0C1E77-3F4A-4C1B-9D2E-6A7B8C9D0E1F}"
NAME = "stampwise-driver"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that stops reading early (a refused download) is expected


def serve(folder):
    server = QuietServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def content(data):
    """A file's bytes as the snapshots compare them: small ones as they are, programs by hash (a
    failing comparison then prints a readable difference)."""
    return data if len(data) < 4096 else "sha256 " + hashlib.sha256(data).hexdigest()


def snapshot(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as h:
                out[os.path.relpath(p, folder)] = content(h.read())
    return out


# An ordinary user of this run alone (runs of other checkouts may overlap), removed at the end.
TEST_USER = "swe2e-%d" % os.getpid()
# What pkexec keeps of the caller's environment; it adds PKEXEC_UID and root's HOME, USER, LOGNAME.
PKEXEC_KEEPS = ("SHELL", "LANG", "LANGUAGE", "LC_ALL", "TERM", "COLORTERM")
ELEVATOR_CLIENT = """#!/usr/bin/env python3
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(%r)
s.sendall(json.dumps(sys.argv[1:]).encode() + b"\\n")
sys.exit(int(s.makefile().readline() or 127))
"""


def test_user_uid():
    """An ordinary user for the unprivileged half; made on first use (only root can)."""
    import pwd
    try:
        return pwd.getpwnam(TEST_USER).pw_uid
    except KeyError:
        pass
    if os.getuid() != 0:
        return None
    subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", TEST_USER],
                   check=True)
    return pwd.getpwnam(TEST_USER).pw_uid


def tearDownModule():
    import pwd
    try:
        pwd.getpwnam(TEST_USER)
    except KeyError:
        return
    subprocess.run(["userdel", TEST_USER], check=True)


def pkexec_env(uid, root_home):
    """The environment pkexec gives the command: cleared but for a short list, PKEXEC_UID naming
    the caller, root's home and names."""
    env = {k: v for k, v in os.environ.items() if k in PKEXEC_KEEPS}
    env.update(PATH="/usr/sbin:/usr/bin:/sbin:/bin", PKEXEC_UID=str(uid), HOME=root_home, USER="root",
               LOGNAME="root")
    return env


class Elevator:
    """Behaves as pkexec does: the command runs as uid 0 with the environment cleared but for a
    short list, PKEXEC_UID naming the caller, and root's home as working folder. The caller, an
    ordinary user, reaches it through a client script; this side runs in the (root) test."""

    def __init__(self, folder, root_home):
        self.root_home = root_home
        self.sock_path = os.path.join(folder, "elevator.sock")
        self.client = os.path.join(folder, "elevate")
        self.calls = []
        self.results = []
        self.before_run = None
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.bind(self.sock_path)
        os.chmod(self.sock_path, 0o666)
        self.sock.listen(4)
        with open(self.client, "w") as f:
            f.write(ELEVATOR_CLIENT % self.sock_path)
        os.chmod(self.client, 0o755)
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        import struct
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                cred = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
                _, uid, _ = struct.unpack("3i", cred)
                argv = json.loads(conn.makefile().readline())
                env = pkexec_env(uid, self.root_home)
                self.calls.append(argv)
                if self.before_run:
                    try:
                        self.before_run(argv)
                    except Exception as e:  # shown by the test that waits for the result
                        self.results.append((-1, "before_run failed: %r" % e))
                        conn.sendall(b"127\n")
                        continue
                run = subprocess.run(argv, env=env, cwd=self.root_home, stdin=subprocess.DEVNULL,
                                     preexec_fn=lambda: os.setgroups([0]),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.results.append((run.returncode, run.stdout.decode(errors="replace")))
                conn.sendall(b"%d\n" % (run.returncode if run.returncode >= 0 else 127))

    def close(self):
        self.sock.close()


class UpdateChain(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="upd-")
        os.chmod(self.root, 0o755)
        self.www = os.path.join(self.root, "www")
        self.inst = os.path.join(self.root, "inst")
        self.exe = os.path.join(self.inst, NAME)
        os.makedirs(self.www)
        os.makedirs(self.inst)
        shutil.copy(ARGS.driver_a, self.exe)
        os.chmod(self.exe, 0o755)
        with open(os.path.join(self.inst, "data.txt"), "w") as f:
            f.write("old data\n")
        # The folder the user starts the program in; the restarted program must be there too.
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        self.marker = os.path.join(self.root, "marker")
        self.cache = os.path.join(self.root, "cache")
        self.config = os.path.join(self.root, "config")
        # Keeps the log after the new program's start, so its lines can be checked.
        os.makedirs(os.path.join(self.config, "Brightloom", "KeepUpdateLog"))
        self.server = serve(self.www)
        self.settings(f"http://127.0.0.1:{self.server.server_port}/")
        self.env = dict(os.environ, HOME=self.root, XDG_CACHE_HOME=self.cache, XDG_CONFIG_HOME=self.config,
                        Logging="TRUE", DRIVER_MARKER=self.marker)
        self.env.pop("PKEXEC_UID", None)

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        subprocess.run(["chmod", "-R", "u+w", self.root])
        shutil.rmtree(self.root, ignore_errors=True)

    def settings(self, url, elevator=None):
        d = os.path.join(self.root, "config", "Brightloom")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, NAME + ".conf"), "w") as f:
            f.write("[AutoUpdate]\nBaseURL=%s\n" % url)
            if elevator:
                f.write("Elevator=%s\n" % elevator)

    def publish(self, package, version="1.20", guid=GUID, key=None, days=30, www=None):
        subprocess.run([ARGS.release, "publish", key or ARGS.key, guid, version, package, www or self.www,
                        "2030-01-01T00:00:00Z", str(days)], check=True)

    def package_zip(self, entries):
        p = os.path.join(self.root, "package.zip")
        with zipfile.ZipFile(p, "w") as z:
            for name, data in entries.items():
                info = zipfile.ZipInfo(name)
                info.external_attr = (0o755 if name == NAME else 0o644) << 16
                z.writestr(info, data)
        return p

    def driver_b(self):
        with open(ARGS.driver_b, "rb") as f:
            return f.read()

    def run_check(self, *extra, user=None, timeout=60):
        cmd = [self.exe, "--check", *extra]
        if user is not None:
            cmd = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups", *cmd]
        subprocess.run(cmd, env=self.env, timeout=timeout, check=True, cwd=self.work, stdout=subprocess.DEVNULL)

    def marks(self):
        try:
            with open(self.marker) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, prefix, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(m.startswith(prefix) for m in self.marks()):
                return True
            time.sleep(0.1)
        return False

    def log(self):
        with open(os.path.join(self.cache, "Brightloom", "AutoUpdate", "AutoUpdate.LOG"), "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        return data.decode("utf-8")

    def marks_after(self, line):
        marks = self.marks()
        return marks[marks.index(line) + 1:] if line in marks else []

    def wait_restarted(self, started):
        """Until the restarted program has started and ended (its last line is its check)."""
        self.assertTrue(self.wait_for(started), self.marks())
        end = time.monotonic() + 60
        while not any(m.startswith("check ") for m in self.marks_after(started)) and time.monotonic() < end:
            time.sleep(0.05)
        after = self.marks_after(started)
        self.assertIn("check false", after, self.marks())
        return after

    def assert_updated(self, extra_files=()):
        after = self.wait_restarted(f"started 1.20 {self.exe} [--check|a|b c]")
        # It runs where the user started the old one, so relative file names mean the same.
        self.assertIn(f"cwd {self.work}", after)
        with open(self.exe, "rb") as f:
            self.assertEqual(f.read(), self.driver_b())
        self.assertTrue(os.access(self.exe, os.X_OK))
        for rel, data in extra_files:
            with open(os.path.join(self.inst, rel), "rb") as f:
                self.assertEqual(f.read(), data)
        log = self.log()
        for line in ['CheckUpdate("%s")' % GUID, 'LatestVersion = "1.20", CurrentCersion="1.10"',
                     'Update("%s","%s")' % (GUID, self.exe), "Terminating 1", "AUTOUPDATE detected",
                     "Terminating 2"]:
            self.assertIn(line, log)
        self.assertIn('Executing "%s","--check a "b c"' % self.exe, log)
        # The new program's start removed the temporary copy.
        self.assertFalse(os.path.exists(os.path.join(self.cache, "Brightloom", "AutoUpdate", NAME, NAME)))
        return log

    def test_zip_package(self):
        self.publish(self.package_zip({NAME: self.driver_b(), "data.txt": b"new data\n", "sub/more.txt": b"more"}))
        self.run_check("a", "b c")
        log = self.assert_updated([("data.txt", b"new data\n"), ("sub/more.txt", b"more")])
        self.assertIn("UnZipping", log)

    def test_bare_program_package(self):
        self.publish(ARGS.driver_b)
        self.run_check("a", "b c")
        self.assertNotIn("UnZipping", self.assert_updated([("data.txt", b"old data\n")]))

    def assert_refused(self, expect_log=None, check="true", error=True, **kw):
        before = snapshot(self.inst)
        # The process has ended, and its last line (its check) shows that it handed nothing over.
        self.run_check(**kw)
        self.assertEqual(snapshot(self.inst), before)
        marks = self.marks()
        self.assertEqual([m for m in marks if m.startswith("started")],
                         [f"started 1.10 {self.exe} [--check]"], marks)
        self.assertIn("check " + check, marks)
        self.assertEqual("error Unable to update!" in marks, error, marks)
        if expect_log:
            self.assertIn(expect_log, self.log())
        tmp = os.path.join(self.cache, "Brightloom", "AutoUpdate", NAME)
        self.assertFalse(os.path.exists(os.path.join(tmp, NAME)))

    def tamper_reply(self, fn):
        q = os.path.join(self.www, "Query.asp")
        with open(q) as f:
            reply = json.load(f)
        fn(reply)
        with open(q, "w") as f:
            json.dump(reply, f)

    def tamper_download(self, data):
        with open(os.path.join(self.www, "Download.asp"), "wb") as f:
            f.write(data)

    def test_faults(self):
        b = self.driver_b()
        other_key = os.path.join(self.root, "other.key")
        subprocess.run([ARGS.release, "keygen", other_key], check=True, stdout=subprocess.DEVNULL)

        def flip_signature(r):
            s = bytearray(base64.b64decode(r["Signature"]))
            s[5] ^= 1
            r["Signature"] = base64.b64encode(bytes(s)).decode()

        signed = lambda: self.publish(ARGS.driver_b)
        # A statement that does not verify is never offered; a package that differs from its
        # statement is offered, refused after the download and reported.
        not_offered = "Release signature invalid: not offered"
        cases = {
            "truncated download": (lambda: (signed(), self.tamper_download(b[:-1000])), "Package refused", True),
            "longer than signed": (lambda: (signed(), self.tamper_download(b + b"x" * 5000)),
                                   "Exception ESizeError", True),
            "wrong hash": (lambda: (signed(), self.tamper_download(b[:-1] + bytes([b[-1] ^ 1]))),
                           "hash differs", True),
            "corrupt zip": (lambda: self.publish(self.corrupt_zip()), "Package refused", True),
            "dot-dot entry": (lambda: self.publish(self.package_zip({NAME: b, "../evil": b"x"})), "Package refused",
                              True),
            "wrong signature": (lambda: (signed(), self.tamper_reply(flip_signature)), not_offered, False),
            "wrong key": (lambda: self.publish(ARGS.driver_b, key=other_key), not_offered, False),
            "other product": (lambda: self.publish(ARGS.driver_b, guid="{00000000-1111-2222-3333-444444444444}"),
                              not_offered, False),
            "version changed": (lambda: (signed(), self.tamper_reply(lambda r: r["FileInfo"].update(ProductVersion="1.30"))),
                                not_offered, False),
            "tampered release date": (lambda: (signed(), self.tamper_reply(lambda r: r.update(LastUpdate="2031-01-01T00:00:00Z"))),
                                      not_offered, False),
            "expiry moved": (lambda: (signed(), self.tamper_reply(lambda r: r.update(Expires=r["Expires"] + 86400))),
                             not_offered, False),
            "expired statement": (lambda: self.publish(ARGS.driver_b, days=-1), "Release statement expired on ", False),
        }
        for name, (prepare, expect, offered) in cases.items():
            with self.subTest(name):
                for f in os.listdir(self.www):
                    os.remove(os.path.join(self.www, f))
                if os.path.exists(self.marker):
                    os.remove(self.marker)
                prepare()
                self.assert_refused(expect, check="true" if offered else "false", error=offered)
        self.assertFalse(os.path.exists(os.path.join(self.root, "evil")))

    def corrupt_zip(self):
        p = self.package_zip({NAME: self.driver_b()})
        with open(p, "r+b") as f:
            f.seek(200)
            f.write(b"\0" * 4000)
        return p

    def test_older_release_is_not_taken(self):
        self.publish(ARGS.driver_b, version="1.05")
        self.assert_refused("Not updating", check="false", error=False)

    def test_silent_server_is_bounded(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        self.settings(f"http://127.0.0.1:{silent.getsockname()[1]}/")
        try:
            self.assert_refused("when downloading", check="false", error=False)
        finally:
            silent.close()
        # Given up on by the limit on the whole request, not ended by the server.
        self.assertIn("timed out", self.log())

    def test_trickling_download_is_stopped(self):
        """The reply is fine; the package then arrives one byte every 29 seconds."""
        self.publish(ARGS.driver_b)
        www = self.www

        class Trickle(QuietHandler):
            def do_GET(self):
                if "Download.asp" not in self.path:
                    return super().do_GET()
                self.send_response(200)
                self.send_header("Content-Length", str(os.path.getsize(os.path.join(www, "Download.asp"))))
                self.end_headers()
                try:
                    for _ in range(10):
                        self.wfile.write(b"\x7f")
                        self.wfile.flush()
                        time.sleep(29)
                except OSError:
                    pass

        server = QuietServer(("127.0.0.1", 0), functools.partial(Trickle, directory=www))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.settings(f"http://127.0.0.1:{server.server_port}/")
        self.assert_refused("Operation too slow", check="true", error=True)

    def elevated_setup(self):
        """A system-wide install: the installation folder belongs to root, the update is run by an
        ordinary user, and the elevation goes through the pkexec stand-in."""
        uid = test_user_uid()
        if uid is None:
            self.skipTest("needs root to create the test user %s" % TEST_USER)
        if os.getuid() != 0:
            self.skipTest("the pkexec stand-in must run as root")
        self.root_home = os.path.join(self.root, "root-home")
        os.makedirs(os.path.join(self.root_home, ".ssh"))
        for rel, data in ((".bashrc", "# root\n"), (".ssh/authorized_keys", "ssh-ed25519 AAAA root\n")):
            with open(os.path.join(self.root_home, rel), "w") as f:
                f.write(data)
        os.chmod(self.root_home, 0o700)
        self.elevator = Elevator(self.root, self.root_home)
        self.addCleanup(self.elevator.close)
        self.settings(f"http://127.0.0.1:{self.server.server_port}/", elevator=self.elevator.client)
        # Everything of the user's belongs to the user; the installation stays root's.
        for d in (self.cache, self.config):
            os.makedirs(d, exist_ok=True)
        subprocess.run(["chown", "-R", "-H", f"{uid}:{uid}", self.cache, self.config], check=True)
        if os.path.exists(self.marker):
            os.remove(self.marker)
        with open(self.marker, "w"):
            pass
        os.chown(self.marker, uid, uid)
        os.chmod(self.root, 0o755)
        return uid

    def wait_elevated(self, seconds=60):
        """Until the elevated run has ended; its result."""
        end = time.monotonic() + seconds
        while not self.elevator.results and time.monotonic() < end:
            time.sleep(0.05)
        self.assertTrue(self.elevator.results, (self.elevator.calls, self.marks()))
        return self.elevator.results[0]

    def modes(self, folder):
        out = {}
        for root, dirs, files in os.walk(folder):
            for n in dirs + files:
                st = os.lstat(os.path.join(root, n))
                out[os.path.relpath(os.path.join(root, n), folder)] = (stat.S_IMODE(st.st_mode), st.st_uid)
        return out

    def test_elevated_install_with_a_linked_cache(self):
        # The user's cache folder is a link (as some systems make it); it is used and stays.
        real_cache = os.path.join(self.root, "real-cache")
        os.makedirs(real_cache)
        os.symlink(real_cache, self.cache)
        user = self.elevated_setup()
        self.publish(self.package_zip({NAME: self.driver_b(), "data.txt": b"new data\n", "sub/more.txt": b"more"}))
        home_before = snapshot(self.root_home)
        os.chmod(os.path.join(self.inst, "data.txt"), 0o640)  # an existing file keeps its mode
        args = ["a", "b c", 'say "hi"', "", "ünï cödé", "photo.jpg"]
        self.run_check(*args, user=user)
        rc, output = self.wait_elevated()
        self.assertEqual(rc, 0, output)
        # pkexec ran the installed program, never the download.
        self.assertEqual(self.elevator.calls[0][0], self.exe)
        after = self.wait_restarted(f"started 1.20 {self.exe} [--check|" + "|".join(args) + "]")
        self.assertEqual(after[:2], [f"uid {user}", f"cwd {self.work}"])
        self.assertEqual(len(self.elevator.results), 1)
        self.assertNotIn("started", output)
        self.assertNotIn("uid 0", self.marks())
        with open(self.exe, "rb") as f:
            self.assertEqual(f.read(), self.driver_b())
        self.assertEqual(self.modes(self.inst), {NAME: (0o755, 0), "data.txt": (0o640, 0), "sub": (0o755, 0),
                                                 "sub/more.txt": (0o644, 0)})
        self.assertEqual(snapshot(self.root_home), home_before)
        self.assertEqual(sorted(os.listdir(self.root_home)), [".bashrc", ".ssh"])
        self.assertTrue(os.path.islink(self.cache))
        # Nothing of root's is left in the user's folders.
        for root, dirs, files in os.walk(real_cache):
            for n in dirs + files:
                self.assertEqual(os.lstat(os.path.join(root, n)).st_uid, user, os.path.join(root, n))
        log = self.log()
        self.assertIn('Executing "%s" /ELEVATED /PACKAGE=' % self.exe, log)
        self.assertIn("Terminating 2", log)

    def installation(self):
        return snapshot(self.inst), self.modes(self.inst)

    def assert_elevated_refused(self, expect_output, before):
        home_before = snapshot(self.root_home)
        rc, output = self.wait_elevated()
        self.assertEqual(rc, 1, output)
        self.assertIn(expect_output, output)
        # The installer's last word: it reports and ends.
        self.assertTrue(self.wait_for("error Unable to update!"), self.marks())
        self.assertEqual(len(self.elevator.results), 1)
        self.assertNotIn("started", output)
        self.assertEqual(self.installation(), before)
        self.assertEqual(snapshot(self.root_home), home_before)
        started = [m for m in self.marks() if m.startswith("started")]
        self.assertEqual(started, [f"started 1.10 {self.exe} [--check]"], self.marks())
        self.assertNotIn("uid 0", self.marks())

    def update_folder(self, *name):
        return os.path.join(self.cache, "Brightloom", "AutoUpdate", *name)

    def attack(self, attack, expect):
        """The elevation is asked for as usual; just before root runs, the attack is made."""
        user = self.elevated_setup()
        self.publish(ARGS.driver_b)
        self.elevator.before_run = attack
        before = self.installation()
        self.run_check(user=user)
        self.assert_elevated_refused(expect, before)

    def test_attack_downloaded_file_swapped_after_the_check(self):
        def swap(argv):
            b = bytearray(self.driver_b())
            b[-100] ^= 1  # same size, one bit off
            with open(self.update_folder(NAME + ".package"), "wb") as f:
                f.write(b)
        self.attack(swap, "hash differs")

    def test_attack_package_swapped_for_a_link(self):
        def link(argv):
            p = self.update_folder(NAME + ".package")
            os.rename(p, p + ".real")
            os.symlink(p + ".real", p)
        self.attack(link, "Too many levels of symbolic links")

    def test_attack_update_folder_swapped_for_a_link(self):
        def link(argv):
            # The whole folder becomes a link to one holding the statement and a forged package.
            decoy = os.path.join(self.root, "decoy")
            os.makedirs(decoy)
            shutil.copy(self.update_folder(NAME + ".release"), decoy)
            with open(os.path.join(decoy, NAME + ".package"), "wb") as f:
                f.write(b"\x7fELF forged")
            shutil.rmtree(self.update_folder())
            os.symlink(decoy, self.update_folder())
        self.attack(link, "size differs")

    def test_attack_expired_statement_replayed(self):
        def replay(argv):
            # An old release, properly signed, whose statement has expired.
            old = os.path.join(self.root, "old-www")
            self.publish(ARGS.driver_b, version="1.30", days=-1, www=old)
            with open(os.path.join(old, "Query.asp")) as f:
                reply = json.load(f)
            with open(self.update_folder(NAME + ".release"), "w") as f:
                json.dump({"GUID": GUID, "Version": "1.30", "Size": reply["DownloadSize"], "Hash": reply["Hash"],
                           "Released": reply["LastUpdate"], "Expires": reply["Expires"],
                           "Signature": reply["Signature"]}, f)
        self.attack(replay, "expired on")

    def test_elevated_install_names_no_other_folder(self):
        """The user asks pkexec directly for an install into another folder: refused."""
        user = self.elevated_setup()
        other = os.path.join(self.root, "other")
        os.makedirs(other)
        with open(os.path.join(other, NAME), "wb") as f:
            f.write(b"other program")
        before = snapshot(other)
        self.publish(ARGS.driver_b)
        subprocess.run(["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups", self.elevator.client,
                        self.exe, "/ELEVATED", "/AUTOUPDATE=" + os.path.join(other, NAME),
                        "/PACKAGE=" + os.path.join(self.cache, "Brightloom", "AutoUpdate")], env=self.env)
        rc, output = self.wait_elevated()
        self.assertEqual(rc, 1, output)
        self.assertIn("is not this installation", output)
        self.assertEqual(snapshot(other), before)

    def test_pkexec_start_without_an_update_does_nothing(self):
        """pkexec may start the program as root on its own: no window, nothing touched."""
        user = self.elevated_setup()
        home_before = snapshot(self.root_home)
        inst_before = snapshot(self.inst)
        subprocess.run(["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups", self.elevator.client,
                        self.exe, "photo.png"], env=self.env)
        rc, output = self.wait_elevated()
        self.assertEqual(rc, 1, output)
        self.assertNotIn("started", output)
        self.assertEqual(snapshot(self.root_home), home_before)
        self.assertEqual(snapshot(self.inst), inst_before)

    def test_rollback_by_a_member_named_twice(self):
        """1.20 is installed; the server offers "9.99" and then "1.10" in one version block, with an
        older statement that is properly signed for 1.10: nothing is offered or installed."""
        shutil.copy(ARGS.driver_b, self.exe)
        self.publish(ARGS.driver_a, version="1.10")
        q = os.path.join(self.www, "Query.asp")
        with open(q) as f:
            text = f.read()
        self.assertIn('"ProductVersion": "1.10"', text)
        with open(q, "w") as f:
            f.write(text.replace('"ProductVersion": "1.10"', '"ProductVersion": "9.99", "ProductVersion": "1.10"'))
        before = self.installation()
        self.run_check()
        self.assertEqual(self.installation(), before)
        self.assertEqual([m for m in self.marks() if m.startswith(("started", "check", "error"))],
                         [f"started 1.20 {self.exe} [--check]", "check false"])
        self.assertFalse(os.path.exists(self.update_folder(NAME + ".package")))
        # The same statement in an honest reply: older than what is installed, so not taken either.
        self.publish(ARGS.driver_a, version="1.10")
        os.remove(self.marker)
        self.run_check()
        self.assertIn("check false", self.marks())
        self.assertEqual(self.installation(), before)
        self.assertIn("Not updating", self.log())

    # --- The elevated step run directly, as pkexec would run it ---

    def stage_elevated(self, entries):
        """A root installation of 1.10 with the files of `entries` (old contents), and in the user's
        update folder a signed 1.20 package holding the same names with new contents."""
        user = self.elevated_setup()
        for rel in entries:
            p = os.path.join(self.inst, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(b"old " + rel.encode())
        package = self.package_zip({NAME: self.driver_b(), "fresh/new.txt": b"fresh",
                                    **{rel: b"new " + rel.encode() for rel in entries}})
        self.publish(package)
        with open(os.path.join(self.www, "Query.asp")) as f:
            reply = json.load(f)
        folder = self.update_folder()
        os.makedirs(folder, exist_ok=True)
        shutil.copy(package, self.update_folder(NAME + ".package"))
        with open(self.update_folder(NAME + ".release"), "w") as f:
            json.dump({"GUID": GUID, "Version": "1.20", "Size": reply["DownloadSize"], "Hash": reply["Hash"],
                       "Released": reply["LastUpdate"], "Expires": reply["Expires"],
                       "Signature": reply["Signature"]}, f)
        subprocess.run(["chown", "-R", f"{user}:{user}", os.path.join(self.cache, "Brightloom")], check=True)
        self.pristine = os.path.join(self.root, "pristine")
        shutil.copytree(self.inst, self.pristine, symlinks=True)
        return user, self.installation()

    def reset_installation(self):
        shutil.rmtree(self.inst)
        shutil.copytree(self.pristine, self.inst, symlinks=True)

    def elevated(self, user, wait=True, nofile=None, umask=None, **kw):
        """Starts the installed program as pkexec would for the elevated step."""
        def limits():
            os.setgroups([0])  # root's group, as pkexec gives it
            if nofile is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
            if umask is not None:
                os.umask(umask)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.PIPE)
        p = subprocess.Popen([self.exe, "/ELEVATED", "/PACKAGE=" + self.update_folder()],
                             env=pkexec_env(user, self.root_home), cwd=self.root_home, stdin=subprocess.DEVNULL,
                             preexec_fn=limits, **kw)
        if not wait:
            return p
        _, err = p.communicate(timeout=120)
        return p.returncode, (err or b"").decode(errors="replace")

    def new_installation(self, entries):
        files = {NAME: content(self.driver_b()), "data.txt": b"old data\n", "fresh/new.txt": b"fresh",
                 **{rel: b"new " + rel.encode() for rel in entries}}
        return files

    def assert_all_new(self, entries, status):
        rc, output = status
        self.assertEqual(rc, 0, output)
        self.assertEqual(snapshot(self.inst), self.new_installation(entries))
        modes = self.modes(self.inst)
        self.assertEqual(modes[NAME], (0o755, 0))
        self.assertEqual(modes["data.txt"], (0o644, 0))  # an existing file keeps its mode
        self.assertEqual(modes["fresh"], (0o755, 0))
        for rel, mode in modes.items():
            self.assertIn(mode, ((0o755, 0), (0o644, 0)), rel)

    def test_elevated_step_under_low_open_file_limits_and_umask_077(self):
        """The caller sets the limits pkexec passes on: each run installs everything or nothing."""
        entries = ["sub/a.txt", "sub/deeper/b.txt", "sub/deeper/deepest/c.txt", "top.txt"]
        user, before = self.stage_elevated(entries)
        outcomes = {}
        for n in range(8, 21):
            with self.subTest(nofile=n):
                self.reset_installation()
                rc, output = self.elevated(user, nofile=n, umask=0o077)
                outcomes[n] = rc
                if rc == 0:
                    # New folders and files get their modes whatever the umask.
                    self.assert_all_new(entries, (rc, output))
                else:
                    self.assertEqual(rc, 1, output)
                    self.assertEqual(self.installation(), before, output)
        self.assertEqual(outcomes[20], 0, outcomes)

    def wait_for_moves(self, p, records=20):
        """Until the elevated step has placed some files; then it is stopped where it is."""
        while p.poll() is None:
            for journal in glob.glob(os.path.join(self.inst, ".%s-update-*" % NAME, "journal")):
                try:
                    if os.path.getsize(journal) > records * 8:
                        os.kill(p.pid, signal.SIGSTOP)
                        return journal
                except FileNotFoundError:
                    pass
        self.fail("the elevated step ended before it had moved anything: %d %s"
                  % (p.returncode, p.stderr.read().decode(errors="replace") if p.stderr and not p.stderr.closed else ""))

    def test_elevated_step_killed_or_signalled_during_the_move(self):
        entries = ["f/%03d/%03d.txt" % (i // 40, i) for i in range(1200)]
        user, before = self.stage_elevated(entries)

        # The signals of a terminal and a closed standard error neither stop nor spoil it.
        p = self.elevated(user, wait=False)
        p.stderr.close()
        self.wait_for_moves(p)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            os.kill(p.pid, sig)
        os.kill(p.pid, signal.SIGCONT)
        self.assert_all_new(entries, (p.wait(timeout=120), ""))

        # Killed half way: the next elevated run puts the previous files back first, even one
        # that then installs nothing.
        self.reset_installation()
        p = self.elevated(user, wait=False)
        journal = self.wait_for_moves(p)
        with open(journal, "rb") as f:
            self.assertNotIn(b"C\0", f.read())
        os.kill(p.pid, signal.SIGKILL)
        p.wait()
        p.stderr.close()
        mixed = snapshot(self.inst)
        self.assertIn(b"new ", [mixed[rel][:4] for rel in entries])
        self.assertEqual(mixed[NAME], before[0][NAME])  # the program goes last
        os.rename(self.update_folder(NAME + ".package"), self.update_folder("kept"))
        rc, output = self.elevated(user)
        self.assertEqual(rc, 1, output)
        self.assertIn("Restoring what an unfinished install changed", output)
        self.assertEqual(self.installation(), before)
        # And one that then installs.
        os.rename(self.update_folder("kept"), self.update_folder(NAME + ".package"))
        p = self.elevated(user, wait=False)
        self.wait_for_moves(p)
        os.kill(p.pid, signal.SIGKILL)
        p.wait()
        p.stderr.close()
        self.assert_all_new(entries, self.elevated(user))

    def test_two_elevated_steps_at_once(self):
        entries = ["f/%03d.txt" % i for i in range(300)]
        user, _ = self.stage_elevated(entries)
        runs = [self.elevated(user, wait=False) for _ in range(2)]
        results = [(p.communicate(timeout=120)[1].decode(errors="replace"), p.returncode)[::-1] for p in runs]
        # One installs; the other waits for it and installs again (1.10 was running) or finds
        # nothing newer to do.
        self.assertIn(0, [rc for rc, _ in results], results)
        for rc, output in results:
            self.assertIn(rc, (0, 1), output)
        self.assert_all_new(entries, (0, ""))

    def test_elevated_step_refuses_what_the_user_may_not_give_it(self):
        user, before = self.stage_elevated(["top.txt"])
        package = self.update_folder(NAME + ".package")
        signed = os.path.getsize(package)
        cases = {
            # A 300 MiB sparse file: refused before a byte of it is copied.
            "larger than signed": (lambda: os.truncate(package, 300 << 20),
                                   "more than the %d allowed" % signed),
            # Root's own group may read it, the user may not.
            "readable by root's group only": (lambda: (os.chown(package, 0, 0), os.chmod(package, 0o640)),
                                              "Permission denied"),
        }
        for name, (prepare, expect) in cases.items():
            with self.subTest(name):
                shutil.copy(os.path.join(self.www, "Download.asp"), package)
                os.chown(package, user, user)
                os.chmod(package, 0o600)
                prepare()
                rc, output = self.elevated(user)
                self.assertEqual(rc, 1, output)
                self.assertIn(expect, output)
                self.assertEqual(self.installation(), before)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--driver-a", required=True)
    p.add_argument("--driver-b", required=True)
    p.add_argument("--release", required=True)
    p.add_argument("--key", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
