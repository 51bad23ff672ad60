"""A run of one fuzz harness (tests/fuzz): writes its seed corpus (from the repository's fixtures
of its format where there are any: the protocol's golden fixtures, the signed .rdp files and
hostile changes of them, the shipped settings description file), runs libFuzzer for a fixed time over the seeds and the corpus kept
from earlier runs in the build folder, and prints the executions. A finding fails the run and
leaves the input beside the corpus (crash-*, see the harness's output).

usage: run_fuzz.py --harness PATH --work DIR [--fixtures PATH] [--seconds N]
  --fixtures  the harness's fixtures: a folder of .hex packets or .rdp files, or one file
  --seconds  default: $VEK_FUZZ_SECONDS, else 20 (the short run of the test command)
"""

import argparse
import os
import re
import struct
import shutil
import subprocess
import sys
import time


def fixture_bytes(path):
    """The bytes of a fixture file: hex groups, "hex*n" repeats, "#" comments."""
    data = bytearray()
    with open(path) as f:
        for line in f:
            for token in line.split("#")[0].split():
                hexpart, _, repeat = token.partition("*")
                data += bytes.fromhex(hexpart) * (int(repeat) if repeat else 1)
    return bytes(data)


def fixtures(folder):
    return {name[:-4]: fixture_bytes(os.path.join(folder, name))
            for name in sorted(os.listdir(folder)) if name.endswith(".hex")}


def packet_seeds(fx):
    return [data for name, data in fx.items() if not name.startswith("record_")]


def stream_seeds(fx):
    packets = packet_seeds(fx)
    # A cut-size prefix (any bytes do) and a stream of every fixture packet in a row.
    stream = b"".join(packets)
    return [b"\x07\x00\x10\x00\x03" + stream, b"\x01" + stream[:3000]] + [b"\x02" + p for p in packets[:8]]


def tray_seeds():
    """An icon command block for every cbSize the shell classifies, with a tip, an info text and
    an info title (offsets of the Windows layouts), and a rectangle request."""
    seeds = []
    layouts = {  # cbSize: (handle bytes, char bytes, tip, info, info title offsets)
        504: (4, 1, 24, 160, 420), 508: (4, 1, 24, 160, 420), 520: (8, 1, 40, 176, 436),
        528: (8, 1, 40, 176, 436), 952: (4, 2, 24, 288, 804), 956: (4, 2, 24, 288, 804),
        968: (8, 2, 40, 304, 820), 976: (8, 2, 40, 304, 820)}
    for cb, (handle, char, tip, info, title) in layouts.items():
        s = bytearray(cb)
        struct.pack_into("<I", s, 0, cb)
        struct.pack_into("<I", s, 16 if handle == 8 else 8, 7)  # uID
        struct.pack_into("<I", s, 20 if handle == 8 else 12, 0x17)  # uFlags MESSAGE|ICON|TIP|INFO
        for offset, text in ((tip, "Tip"), (info, "Info"), (title, "Title")):
            encoded = text.encode("utf-16-le" if char == 2 else "latin-1")
            s[offset:offset + len(encoded)] = encoded
        seeds.append(struct.pack("<II", 0x34753423, 0) + bytes(s))
    seeds.append(struct.pack("<III", 0x34753423, 0, 32) + bytes(28))
    return seeds


def ring_seeds():
    path = "C:\\Users\\vek\\Documents\\Caf\xe9.rdp"
    return [b"\x01" + path.encode("latin-1") + b"\x00", b"\x00" + path.encode("utf-16-le"),
            b"\x00" + "C:\\\u20ac\U0001F600.rdp".encode("utf-16-le"),
            b"\x00" + "\xef\xbb\xbf.rdp".encode("utf-16-le")]  # Latin-1 whose bytes are the UTF-8 mark


def rdp_seeds(folder):
    """Each signed .rdp file as committed (UTF-16LE), and its text with the other marks and none."""
    seeds = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".rdp"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        seeds.append(data)
        text = data[2:].decode("utf-16-le", "replace") if data[:2] == b"\xff\xfe" else data.decode("latin-1")
        seeds += [b"\xef\xbb\xbf" + text.encode("utf-8"), b"\xfe\xff" + text.encode("utf-16-be"),
                  text.encode("latin-1", "replace")]
    # An alternate address, a type letter and a signscope name the registration disagrees with,
    # a value equal to its default, a value cut by a carriage return, and text beyond Latin-1.
    seeds.append("full address:s:a.test\r\nalternate full address:s:b.test\r\ndesktopwidth:s:800\r\n"
                 "server port:i:3389\r\n"
                 "drivestoredirect:s:C:\\x\rD:\r\nsignscope:s:Full Address,Full Address\r\n"
                 "signature:s:AAAA\r\nusername:s:\u20ac\U0001F600\n".encode("utf-16-le"))
    # A covered alternate address without a full address, and signature lines in other spellings
    # and under another letter.
    seeds.append(b"alternate full address:s:b.test\r\nsignscope:s:Alternate Full Address\r\n"
                 b"Signature:s:AAAA\r\nSIGNSCOPE:i:1\r\nsignature:i:2\r\n")
    return seeds


def two_readers_seeds(folder):
    """Hostile changes of each signed .rdp file, as they are handed to fuzz_rdp_two_readers (a
    first byte 0: the bytes as they are). Both byte orders, UTF-8 with and without its mark, zero
    units, a lone carriage return, keys in other cases and under other type letters, a second
    program line before and after the signed one, bytes after the last line end, odd byte counts;
    and the plain text under the harness's own encodings (first bytes 1 to 4)."""
    evil = "remoteapplicationprogram:s:C:\\evil.exe"
    # Read little-endian, these bytes are a line of their own after the file's last line end.
    appended_le = ("\n" + evil + "\r\n").encode("utf-16-le")
    seeds, encoded = [], []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".rdp"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        text = data[2:].decode("utf-16-le", "replace") if data[:2] == b"\xff\xfe" else data.decode("latin-1")
        lines = text.split("\r\n")
        if lines and not lines[-1]:
            lines.pop()

        def joined(ls, end="\r\n"):
            return end.join(ls) + end

        def le(t):
            return b"\xff\xfe" + t.encode("utf-16-le", "surrogatepass")

        def be(t):
            return b"\xfe\xff" + t.encode("utf-16-be", "surrogatepass")

        def utf8(t):
            return b"\xef\xbb\xbf" + t.encode("utf-8", "surrogatepass")

        def ansi(t):
            return t.encode("latin-1", "replace")

        program_at = next((i for i, l in enumerate(lines) if l.startswith("remoteapplicationprogram:")), 0)
        changed = {
            "after": lines + [evil],
            "before": lines[:program_at] + [evil] + lines[program_at:],
            "capitals": lines + ["RemoteApplicationProgram:s:C:\\evil.exe"],
            "letter_i": lines + ["remoteapplicationprogram:i:C:\\evil.exe"],
            "letter_capital": lines + ["remoteapplicationprogram:S:C:\\evil.exe"],
            "lone_cr": lines + ["desktopwidth:i:800\r" + evil],
            "zero_unit": lines + ["desktopwidth:i:800\0" + evil, "x:s:\0\n" + evil],
            "zero_in_value": lines + ["remoteapplicationcmdline:s:/a\0/evil", "shell working directory:s:C:\\\0D:\\"],
            "other_keys": lines + ["remoteapplicationcmdline:i:/evil", "shell working directory:s:C:\\Evil",
                                   "shell working directory:s:##not##set##"],
            "marks": ["\ufeff" + evil] + lines,
        }
        for t in [text] + [joined(ls) for ls in changed.values()] + [joined(lines, "\n")]:
            seeds += [le(t), be(t), utf8(t), ansi(t), utf8("\ufeff" + t)]
        # The signed file big-endian with a little-endian line appended (and an odd byte after it),
        # little-endian with a big-endian line appended, odd byte counts, UTF-8 cut off or with an
        # encoded surrogate at the end, and bytes after the last line end without a line end.
        seeds += [be(text) + appended_le, be(text) + appended_le + b"\x00", le(text) + evil.encode("utf-16-be"),
                  le(text) + b"\x0a", be(text)[:-1], utf8(text) + b"\xe2\x82", utf8(text) + b"\xed\xa0\x80\n",
                  ansi(text) + b"\n" + evil.encode("latin-1")]
        encoded += [bytes([mode]) + ansi(joined(changed["after"])) for mode in (1, 2, 3, 4)]
    return [b"\x00" + s for s in seeds] + encoded


def description_seeds(path):
    """The shipped description file, and each of its parts alone (items, virtuals, choices)."""
    with open(path, "rb") as f:
        data = f.read()
    seeds = [data]
    for part in data.split(b"\n:"):
        seeds.append(b":" + part[:4000])
    return seeds


def session_record_seeds():
    """Records as the registry's tests write them (reader), and as fields (writer)."""
    texts = b"C:\\Program Files\\App\\app.exe\0D:\\Arbeit\\\xc3\xa4\0"
    record = struct.pack("<II", 0x0A, 0x12345) + texts
    # The trailer: request id, server process, server instance, outcome count, (id, outcome) pairs.
    trailer = struct.pack("<IIII", 0xA1B2C3D4, 0x1234, 0x0BADF00D, 2) + struct.pack("<IIII", 7, 1, 9, 2)
    full = struct.pack("<IIII", 0, 0x88, 0x99, 16) + b"".join(struct.pack("<II", i, 1 + i % 2) for i in range(1, 17))
    seeds = [b"\x01" + record, b"\x01" + record + trailer, b"\x01" + bytes(10) + full,
             b"\x01" + bytes(10), b"\x01" + struct.pack("<II", 0x00070004, 0xFFFFFFFE) + b"\0\0",
             b"\x01" + bytes(8) + b"ab\0cd\0zz", b"\x01" + bytes(8) + b"\xed\xa0\x80\xff\0\0",
             b"\x01" + record + trailer[:12] + struct.pack("<I", 0x40000000)]
    outcomes = b"".join(struct.pack("<IB", i, i % 3) for i in range(1, 20))
    fields = struct.pack("<IIIIIB", 0xFFFF000F, 0x80000000, 5, 6, 7, 19) + outcomes + \
        "C:\\\u20ac".encode("utf-16-le") + b"\xff\xff" + "\U0001F600\ud800".encode("utf-16-le", "surrogatepass")
    return seeds + [b"\x00" + fields]


def seeds_for(name, fixture_path):
    if name == "fuzz_rdp_file":
        return rdp_seeds(fixture_path)
    if name == "fuzz_rdp_two_readers":
        return two_readers_seeds(fixture_path)
    if name == "fuzz_settings_description":
        return description_seeds(fixture_path)
    if name == "fuzz_session_record":
        return session_record_seeds()
    fx = fixtures(fixture_path)
    if name == "fuzz_packet":
        return packet_seeds(fx)
    if name == "fuzz_stream_splitter":
        return stream_seeds(fx)
    if name == "fuzz_tray_copy_data":
        return tray_seeds()
    if name == "fuzz_launch_ring":
        return ring_seeds()
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--harness", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--fixtures", default="")
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("VEK_FUZZ_SECONDS", "20")))
    args = parser.parse_args()
    name = os.path.basename(args.harness)
    if not os.path.isfile(args.harness):
        print("%s: the harness is not built (%s)" % (name, args.harness))
        return 1
    work = os.path.join(args.work, name)
    corpus, seeds = os.path.join(work, "corpus"), os.path.join(work, "seeds")
    for folder in (corpus, seeds):
        os.makedirs(folder, exist_ok=True)
    for old in os.listdir(seeds):
        os.remove(os.path.join(seeds, old))
    seed_list = seeds_for(name, args.fixtures)
    if not seed_list:
        print("%s: no seeds" % name)
        return 1
    for i, seed in enumerate(seed_list):
        with open(os.path.join(seeds, "seed-%03d" % i), "wb") as f:
            f.write(seed)

    # The harness's own temporary files (the settings fuzzer writes its input to one) stay in
    # its work folder, emptied each run, instead of piling up in the machine's.
    scratch = os.path.join(work, "tmp")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)

    start = time.time()
    run = subprocess.run([args.harness, "-max_total_time=%d" % args.seconds, "-print_final_stats=1",
                          "-timeout=20", "-rss_limit_mb=2048", "-artifact_prefix=" + work + "/", corpus, seeds],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                         env=dict(os.environ, TMPDIR=scratch),
                         text=True, errors="replace", timeout=args.seconds + 300)
    elapsed = time.time() - start
    units = re.search(r"stat::number_of_executed_units:\s*(\d+)", run.stdout)
    executions = int(units.group(1)) if units else 0
    if run.returncode != 0 or not units or executions == 0:
        print(run.stdout[-20000:])
        print("%s: FAILED (exit %d) after %d executions in %.0f s; artifacts in %s"
              % (name, run.returncode, executions, elapsed, work))
        return 1
    print("%s: %d executions in %.0f s (%d seeds, corpus %d inputs)"
          % (name, executions, elapsed, len(seed_list), len(os.listdir(corpus))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
