#!/usr/bin/env python3
"""Feeds orvanto-cli the hostile runs of the issue at full size (the tests use small ones):
for each, its wall time, peak memory and the first line of its message; and how long a
Ctrl-C takes to end a read of a file that yields no records.

    bench/hostile_bench.py [--cli build/cli/orvanto-cli]

The files go to bench/data/hostile/ (about 20 MB).
"""

import argparse
import base64
import gzip
import os
import resource
import signal
import struct
import subprocess
import sys
import time
import zlib

HEAD = b'<?xml version="1.0"?>\n<mzML><run><spectrumList>\n'
TAIL = b'</spectrumList></run></mzML>\n'
F32 = b'<cvParam accession="MS:1000521"/>'
ZLIB = b'<cvParam accession="MS:1000574"/>'


def spectrum(scan, level, mz_text, intensity_text, params=F32):
    return (b'<spectrum id="scan=%d"><cvParam accession="MS:1000511" value="%d"/>'
            b'<binaryDataArrayList><binaryDataArray><cvParam accession="MS:1000514"/>%s<binary>%s'
            b'</binary></binaryDataArray><binaryDataArray><cvParam accession="MS:1000515"/>%s'
            b'<binary>%s</binary></binaryDataArray></binaryDataArrayList></spectrum>\n'
            % (scan, level, params, mz_text, params, intensity_text))


def floats(values):
    return struct.pack('<%df' % len(values), *values)


def wrapped(text, columns):
    return b'\n'.join(text[i:i + columns] for i in range(0, len(text), columns))


def gzip_pieces(path, pieces):
    with gzip.open(path, 'wb', compresslevel=6) as out:
        for piece, times in pieces:
            run = piece * max(1, (1 << 20) // len(piece))
            per_run = len(run) // len(piece)
            left = times
            while left >= per_run:
                out.write(run)
                left -= per_run
            out.write(piece * left)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    files = []

    def add(name, why, data=None):
        path = os.path.join(folder, name)
        if data is not None:
            with open(path, 'wb') as out:
                out.write(data)
        files.append((path, why))

    mz = base64.b64encode(floats([100 + i / 1000 for i in range(200000)]))
    it = base64.b64encode(floats([float(i + 1) for i in range(200000)]))
    add('wrapped76.mzML', '1: 200,000 values, base64 wrapped at 76 columns',
        HEAD + spectrum(1, 1, wrapped(mz, 76), wrapped(it, 76)) + TAIL)
    mz4 = base64.b64encode(floats([100 + i / 1000 for i in range(400000)]))
    it4 = base64.b64encode(floats([float(i + 1) for i in range(400000)]))
    add('wrapped4.mzML', '1: 400,000 values, base64 wrapped every 4 characters',
        HEAD + spectrum(1, 1, wrapped(mz4, 4), wrapped(it4, 4)) + TAIL)
    # 10^5 expansions from a small file: an entity of 10 references to one of 10 ... of "AAAA".
    entities = b'<!ENTITY e0 "AAAA">' + b''.join(
        b'<!ENTITY e%d "%s">' % (k, b'&e%d;' % (k - 1) * 10) for k in range(1, 6))
    add('entities.mzML', '1: a 1 kB file whose base64 is 10^5 entity expansions',
        b'<?xml version="1.0"?>\n<!DOCTYPE mzML [' + entities + b']>\n<mzML><run><spectrumList>\n' +
        spectrum(1, 1, b'&e5;', b'&e5;') + TAIL)
    path = os.path.join(folder, 'big-array.mzML.gz')
    big = base64.b64encode(floats([100.0] * (8 << 20)))
    gzip_pieces(path, [(HEAD + spectrum(1, 1, big, big), 1), (TAIL, 1)])
    add('big-array.mzML.gz', '1: a gzip file holding two unwrapped arrays of 32 MiB')
    gzip_pieces(os.path.join(folder, 'attribute.mzML.gz'),
                [(b'<?xml version="1.0"?>\n<mzML a="', 1), (b'a', 1 << 30), (b'">', 1)])
    add('attribute.mzML.gz', '2: an attribute of 1 GiB')
    gzip_pieces(os.path.join(folder, 'nested.mzML.gz'), [(HEAD, 1), (b'<a>', 20000000)])
    add('nested.mzML.gz', '3: 20 million nested elements')
    zeros = base64.b64encode(zlib.compress(bytes(200 << 20), 9))
    add('zlib-bombs.mzML', '5: two zlib arrays of 200 MiB each',
        HEAD + spectrum(1, 1, zeros, zeros, F32 + ZLIB) + TAIL)
    plain = HEAD.replace(b'"1.0"?>', b'"1.0" encoding="UTF-16"?>') + spectrum(
        1, 1, base64.b64encode(floats([300.5])), base64.b64encode(floats([7.0]))) + TAIL
    add('utf16.mzML', '6: UTF-16 with a byte-order mark', b'\xff\xfe' + plain.decode().encode('utf-16-le'))
    gzip_pieces(os.path.join(folder, 'blank.mzML.gz'), [(HEAD, 1), (b' ', 4 << 30), (TAIL, 1)])
    ms2 = b''.join(spectrum(i, 2, b'AADIQg==', b'AACgQA==') for i in range(2, 200002))
    add('ms2.mzML', '4: 200,000 MS2 spectra', HEAD + ms2 + TAIL)
    # For the Ctrl-C only: spectra of another level are passed over at hundreds of megabytes a
    # second, so the stretch must be long (4 million, 1.5 GB inflated).
    gzip_pieces(os.path.join(folder, 'ms2-long.mzML.gz'),
                [(HEAD, 1), (spectrum(2, 2, b'AADIQg==', b'AACgQA=='), 4000000), (TAIL, 1)])
    return files


# Runs orvanto-cli on the file; with interrupt_after, sends SIGINT that many seconds in and
# also returns how long it took to end after it.
def run(cli, path, out, interrupt_after=None):
    start = time.monotonic()
    process = subprocess.Popen([cli, 'process', '-q', '--force', '--mz', '100:700:600', '-o', out, path],
                               stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    waited = None
    if interrupt_after is not None:
        time.sleep(interrupt_after)
        process.send_signal(signal.SIGINT)
        signalled = time.monotonic()
    _, err = process.communicate()
    end = time.monotonic()
    if interrupt_after is not None:
        waited = end - signalled
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return end - start, process.returncode, err.decode(errors='replace').strip().splitlines(), waited, usage


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--cli', default='build/cli/orvanto-cli')
    args = parser.parse_args()
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data', 'hostile')
    files = make(folder)
    out = os.path.join(folder, 'out.csv')
    print('| case | file MB | wall s | peak MiB | exit | message |\n|---|---:|---:|---:|---:|---|')
    for path, why in files:
        # Peak memory of this child alone: each runs under /usr/bin/time.
        start = time.monotonic()
        result = subprocess.run(['/usr/bin/time', '-f', '%M', args.cli, 'process', '-q', '--force',
                                 '--mz', '100:700:600', '-o', out, path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.monotonic() - start
        lines = result.stderr.decode(errors='replace').strip().splitlines()
        kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
        message = next((line for line in lines[:-1] if line.strip()), '')
        print('| %s | %.1f | %.2f | %.1f | %d | %s |' % (why, os.path.getsize(path) / 1e6, wall, kib / 1024,
                                                      result.returncode, message[:160].replace('|', '/')))
    for name in ('blank.mzML.gz', 'ms2-long.mzML.gz'):
        _, code, _, waited, _ = run(args.cli, os.path.join(folder, name), out, interrupt_after=0.3)
        print('Ctrl-C 0.3 s into %s: ended %.3f s later, exit %d' % (name, waited, code))


if __name__ == '__main__':
    main()
