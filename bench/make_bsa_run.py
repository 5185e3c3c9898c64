#!/usr/bin/env python3
"""Makes a large mzML run from a real one by repeating its spectra: each repeat gets new
spectrum ids (scan numbers), new indices and scan start times shifted past the previous
repeat, so that the result bins like one long run. The source's indexedmzML wrapper and
index are left out (a plain mzML run); with --zlib every array is zlib-compressed instead of
stored.

    bench/make_bsa_run.py ../shared/data/BSA1.mzML bench/data/bsa-1gb.mzML --megabytes 1024
"""

import argparse
import base64
import re
import sys
import zlib

NO_COMPRESSION = re.compile(r'<cvParam [^>]*accession="MS:1000576"[^>]*/>')
ZLIB_PARAM = '<cvParam cvRef="MS" accession="MS:1000574" name="zlib compression" />'
BINARY = re.compile(r'<binary>([^<]*)</binary>')
ENCODED_LENGTH = re.compile(r'<binaryDataArray encodedLength="\d+">(\s*(?:<cvParam[^>]*>\s*)*)<binary>([^<]*)</binary>')
SPECTRUM_ID = re.compile(r'<spectrum id="spectrum=(\d+)" index="(\d+)"')
START_TIME = re.compile(r'(accession="MS:1000016" name="scan start time" value=")([^"]+)(")')


def compress_arrays(block):
    def one(match):
        data = base64.b64encode(zlib.compress(base64.b64decode(match.group(2)))).decode()
        return ('<binaryDataArray encodedLength="%d">' % len(data) +
                NO_COMPRESSION.sub(ZLIB_PARAM, match.group(1)) + '<binary>' + data + '</binary>')
    return ENCODED_LENGTH.sub(one, block)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('source')
    parser.add_argument('output')
    parser.add_argument('--megabytes', type=float, default=1024)
    parser.add_argument('--repeats', type=int, help='this many repeats instead of a size')
    parser.add_argument('--zlib', action='store_true')
    args = parser.parse_args()

    text = open(args.source, encoding='iso-8859-1').read()
    list_start = text.index('<spectrumList')
    list_start = text.index('>', list_start) + 1
    list_end = text.index('</spectrumList>')
    head = text[:list_start]
    head = re.sub(r'<indexedmzML[^>]*>\s*', '', head)

    body = text[list_start:list_end]
    if args.zlib:
        body = compress_arrays(body)
    tail = '\n\t\t</spectrumList>\n\t</run>\n</mzML>\n'

    ids = [int(m.group(1)) for m in SPECTRUM_ID.finditer(body)]
    times = [float(m.group(2)) for m in START_TIME.finditer(body)]
    id_step = max(ids) - min(ids) + 1
    time_step = max(times) - min(times) + (max(times) - min(times)) / max(1, len(times) - 1)
    count = len(ids)

    # Placeholders once, then each repeat is one format.
    pieces = []
    last = 0
    for m in sorted(list(SPECTRUM_ID.finditer(body)) + list(START_TIME.finditer(body)),
                    key=lambda m: m.start()):
        pieces.append(body[last:m.start()].replace('%', '%%'))
        if m.re is SPECTRUM_ID:
            pieces.append('<spectrum id="spectrum=%%(id%d)d" index="%%(ix%d)d"' % (len(pieces), len(pieces)))
        else:
            pieces.append(m.group(1) + '%%(t%d).6f' % len(pieces) + m.group(3))
        last = m.end()
    pieces.append(body[last:].replace('%', '%%'))
    template = ''.join(pieces)
    slots = []
    for i, m in enumerate(sorted(list(SPECTRUM_ID.finditer(body)) + list(START_TIME.finditer(body)),
                                 key=lambda m: m.start())):
        slots.append((m.re is SPECTRUM_ID, 2 * i + 1, m))

    target = args.megabytes * 1e6
    repeats = args.repeats or max(1, round((target - len(head) - len(tail)) / len(body)))
    # Readers such as OpenMS need the list's count.
    head = re.sub(r'<spectrumList count="\d+"', '<spectrumList count="%d"' % (repeats * count), head)
    written = 0
    with open(args.output, 'w', encoding='iso-8859-1', newline='') as out:
        out.write(head)
        written += len(head)
        repeat = 0
        while repeat < repeats:
            values = {}
            for is_id, slot, m in slots:
                if is_id:
                    values['id%d' % slot] = int(m.group(1)) + repeat * id_step
                    values['ix%d' % slot] = int(m.group(2)) + repeat * count
                else:
                    values['t%d' % slot] = float(m.group(2)) + repeat * time_step
            chunk = template % values
            out.write(chunk)
            written += len(chunk)
            repeat += 1
        out.write(tail)
    print('%s: %d repeats of %d spectra, %.0f MB' % (args.output, repeat, count, (written + len(tail)) / 1e6),
          file=sys.stderr)


if __name__ == '__main__':
    main()
