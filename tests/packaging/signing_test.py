#!/usr/bin/env python3
"""The signed Windows setup program, built for real with a throwaway certificate.

Makes a code-signing certificate and a time-stamp authority with openssl, serves RFC 3161
replies from a local address, runs dist/windows/make_installer.py (the installer target's own
step) with the signing variables, and checks: the build's output names each signing and never
the password; osslsigncode verifies the setup program, the hub and the uninstaller, each with its
time stamp; the signed setup program installs silently under Wine (WINEPREFIX of the caller) and
its uninstaller removes the hub again.

Usage: signing_test.py WORK_FOLDER MAKE_INSTALLER_ARGUMENTS...
"""

import http.server
import os
import secrets
import shutil
import subprocess
import sys
import threading
import unittest
from pathlib import Path

WORK = Path(sys.argv[1]) if len(sys.argv) > 1 else Path()
INSTALLER_ARGUMENTS = sys.argv[2:]
# Not the tests' usual install folder, so it never meets what the installer tests leave. No space:
# NSIS takes /D= unquoted, and Wine quotes an argument with spaces.
INSTALL_FOLDER = "C:\\corvane-signed-test"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def openssl(*arguments):
    result = run(["openssl", *arguments])
    if result.returncode != 0:
        raise RuntimeError(f"openssl {arguments[0]} failed: {result.stderr}")


class TimeStampAuthority:
    """openssl ts behind a local HTTP listener: what a time-stamp address answers."""

    def __init__(self, folder):
        self.folder = folder
        folder.mkdir(parents=True)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Corvane Test TSA",
                "-addext", "extendedKeyUsage=critical,timeStamping", "-keyout", str(folder / "tsa.key"),
                "-out", str(folder / "tsa.pem"))
        (folder / "serial").write_text("01\n")
        (folder / "tsa.cnf").write_text(
            "[tsa]\ndefault_tsa = test_tsa\n[test_tsa]\n"
            f"serial = {folder / 'serial'}\nsigner_cert = {folder / 'tsa.pem'}\n"
            f"signer_key = {folder / 'tsa.key'}\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
            "digests = sha256, sha384, sha512\naccuracy = secs:1\ness_cert_id_alg = sha256\n"
            "ess_cert_id_chain = no\n")
        self.requests = 0
        authority = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):  # noqa: N802 (the server's name for it)
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", str(folder / "tsa.cnf"), "-queryfile", "/dev/stdin",
                     "-out", "/dev/stdout"], input=query, capture_output=True)
                authority.requests += 1
                self.send_response(200 if reply.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply.stdout)))
                self.end_headers()
                self.wfile.write(reply.stdout)

            def log_message(self, *_):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SignedInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)
        cls.password = secrets.token_urlsafe(24)
        password_file = WORK / "password"
        password_file.write_text(cls.password)
        (WORK / "key-password").write_text(cls.password)
        key, cls.certificate, pkcs12 = WORK / "key.pem", WORK / "certificate.pem", WORK / "certificate.p12"
        openssl("req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=Corvane Test Signing",
                "-addext", "extendedKeyUsage=codeSigning", "-passout", f"file:{WORK / 'key-password'}",
                "-keyout", str(key), "-out", str(cls.certificate))
        # openssl reads a second line when -passin and -passout name one file.
        key_password_file = WORK / "key-password"
        openssl("pkcs12", "-export", "-inkey", str(key), "-in", str(cls.certificate), "-passin",
                f"file:{key_password_file}", "-passout", f"file:{password_file}", "-out", str(pkcs12))
        cls.authority = TimeStampAuthority(WORK / "tsa")

        cls.setup = WORK / "signed-setup.exe"
        cls.staging = WORK / "staging"
        environment = dict(os.environ, BRENVIK_SIGNING_CERTIFICATE=str(pkcs12),
                           BRENVIK_SIGNING_PASSWORD_FILE=str(password_file),
                           BRENVIK_SIGNING_TIMESTAMP_URL=cls.authority.url)
        cls.build = run([sys.executable, *INSTALLER_ARGUMENTS, "--staging", str(cls.staging), "--out",
                         str(cls.setup)], env=environment)
        cls.output = cls.build.stdout + cls.build.stderr

    @classmethod
    def tearDownClass(cls):
        cls.authority.close()

    def verify(self, program):
        return run(["osslsigncode", "verify", "-CAfile", str(self.certificate), "-TSA-CAfile",
                    str(WORK / "tsa" / "tsa.pem"), "-in", str(program)])

    def test_build_signs_three_programs_and_never_shows_the_password(self):
        self.assertEqual(self.build.returncode, 0, self.output)
        self.assertNotIn(self.password, self.output)
        self.assertNotIn("not signed", self.output)
        # The hub before packing, the uninstaller inside makensis, the setup program at the end.
        self.assertEqual(self.output.count("sign: signed "), 3, self.output)
        self.assertIn("sign: signed brenvik-hub.exe, time stamp from " + self.authority.url, self.output)
        self.assertEqual(self.authority.requests, 3)

    def test_signatures_and_time_stamps_verify(self):
        self.assertEqual(self.build.returncode, 0, self.output)
        for program in (self.setup, self.staging / "files" / "brenvik-hub.exe"):
            with self.subTest(program=program.name):
                result = self.verify(program)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Signature verification: ok", result.stdout)
                # Worded "Timestamp Verified by" or "Timestamp verified by" as versions go.
                self.assertIn("timestamp verified", result.stdout.lower(), result.stdout)
                self.assertIn("/CN=Corvane Test TSA", result.stdout)
        # A program changed after signing no longer verifies.
        tampered = WORK / "tampered.exe"
        data = bytearray(self.setup.read_bytes())
        data[len(data) // 2] ^= 0xFF
        tampered.write_bytes(data)
        self.assertNotEqual(self.verify(tampered).returncode, 0)

    def test_signed_setup_installs_and_uninstalls_under_wine(self):
        self.assertEqual(self.build.returncode, 0, self.output)
        prefix = os.environ.get("WINEPREFIX")
        if not prefix:
            self.skipTest("no WINEPREFIX: run through tools/test-windows.sh")
        wine = shutil.which("wine") or shutil.which("wine64") or "/usr/lib/wine/wine64"
        installed = Path(prefix) / "drive_c" / "corvane-signed-test"
        result = run([wine, str(self.setup), "/S", f"/D={INSTALL_FOLDER}"], timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for name in ("brenvik-hub.exe", "uninstall.exe"):
            with self.subTest(program=name):
                verified = self.verify(installed / name)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertTrue((installed / "THIRD-PARTY-NOTICES.txt").is_file())
        self.assertTrue((installed / "companion" / "node.LICENSE.txt").is_file())
        # _?= keeps the uninstaller in place, so its end is the end of the removal.
        result = run([wine, str(installed / "uninstall.exe"), "/S", f"_?={INSTALL_FOLDER}"], timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse((installed / "brenvik-hub.exe").exists())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
