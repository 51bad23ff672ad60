"""Signed connection files for the whole-system tests, made the way a publisher makes them: a
throw-away test CA and publisher certificate, and a detached PKCS #7 signature (openssl cms) over
the text the client rebuilds from the covered lines (each covered line and CR LF in signscope
order, then "signscope:s:" with the list and CR LF, as UTF-16LE with one zero character). The
signature line holds three little-endian words (1, 1, length) and the DER signature in Base64.
tests/vekclient_rdp/fixtures/make_signed_fixtures.sh documents the same form for the unit tests."""

import base64
import os
import struct
import subprocess


def _run(*args, cwd):
    subprocess.run(list(args), cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_publisher(folder):
    """A test CA and a publisher certificate signed by it, in folder (leaf.pem, leaf.key)."""
    os.makedirs(folder, exist_ok=True)
    _run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
         "-days", "30", "-sha256", "-subj", "/CN=VEK Test Root CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
         cwd=folder)
    _run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
         "-subj", "/CN=VEK Test Publisher", cwd=folder)
    with open(os.path.join(folder, "leaf.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n")
    _run("openssl", "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-out", "leaf.pem", "-days", "30", "-sha256", "-extfile", "leaf.ext", cwd=folder)
    return folder


def write_signed_rdp(path, lines, scope, publisher, tamper=None):
    """Writes lines ("key:letter:value") with signscope and signature lines. scope: the signscope
    names, each naming one line's key (compared without case). tamper: (index, new line) put in
    place of a line after signing, so that the signature no longer matches; such a file is signed
    without signed attributes, since Wine's crypt32 does not compare the message digest attribute
    with the content (a tampered file with signed attributes would verify under Wine)."""
    by_key = {line.split(":", 1)[0].lower(): line for line in lines}
    signed = "".join(by_key[name.lower()] + "\r\n" for name in scope)
    signed += "signscope:s:%s\r\n" % ",".join(scope)
    content = os.path.join(publisher, "content.bin")
    with open(content, "wb") as f:
        f.write(signed.encode("utf-16-le") + b"\0\0")
    _run("openssl", "cms", "-sign", "-binary", "-in", "content.bin", "-signer", "leaf.pem", "-inkey", "leaf.key",
         "-md", "sha256", "-outform", "DER", "-out", "sig.der", *(["-noattr"] if tamper else []), cwd=publisher)
    with open(os.path.join(publisher, "sig.der"), "rb") as f:
        der = f.read()
    blob = base64.b64encode(struct.pack("<III", 1, 1, len(der)) + der).decode("ascii")
    lines = list(lines)
    if tamper:
        lines[tamper[0]] = tamper[1]
    text = "".join(line + "\r\n" for line in lines)
    text += "signscope:s:%s\r\nsignature:s:%s\r\n" % (",".join(scope), blob)
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))
