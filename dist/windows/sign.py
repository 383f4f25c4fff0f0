#!/usr/bin/env python3
"""Signs one Windows program in place with Authenticode (osslsigncode, SHA-256).

The certificate is the PKCS#12 file named by BRENVIK_SIGNING_CERTIFICATE; its password is read
by osslsigncode from the file named by BRENVIK_SIGNING_PASSWORD_FILE, so the password itself is
never in the environment, on a command line or in the build's output. With
BRENVIK_SIGNING_TIMESTAMP_URL, the signature gets an RFC 3161 time stamp from that address.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sign.py PROGRAM")
    program = Path(sys.argv[1])
    certificate = os.environ.get("BRENVIK_SIGNING_CERTIFICATE", "")
    password_file = os.environ.get("BRENVIK_SIGNING_PASSWORD_FILE", "")
    timestamp_url = os.environ.get("BRENVIK_SIGNING_TIMESTAMP_URL", "")
    if not certificate or not Path(certificate).is_file():
        sys.exit(f"sign: the certificate BRENVIK_SIGNING_CERTIFICATE names is not a file: {certificate!r}")
    if not password_file or not Path(password_file).is_file():
        sys.exit("sign: BRENVIK_SIGNING_PASSWORD_FILE must name the file that holds the certificate's password")
    osslsigncode = shutil.which("osslsigncode")
    if osslsigncode is None:
        sys.exit("sign: osslsigncode not found: run tools/install-deps.sh")

    signed = program.with_name(program.name + ".signed")
    command = [osslsigncode, "sign", "-pkcs12", certificate, "-readpass", password_file,
               "-h", "sha256", "-n", "Corvane Stable"]
    if timestamp_url:
        command += ["-ts", timestamp_url]
    command += ["-in", str(program), "-out", str(signed)]
    signed.unlink(missing_ok=True)
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        signed.unlink(missing_ok=True)
        sys.exit(f"sign: osslsigncode could not sign {program.name}:\n{result.stdout}{result.stderr}")
    os.replace(signed, program)
    stamp = f", time stamp from {timestamp_url}" if timestamp_url else ", no time stamp"
    print(f"sign: signed {program.name}{stamp}")


if __name__ == "__main__":
    main()
