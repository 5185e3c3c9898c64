#!/usr/bin/env python3
"""Makes the runs of a study from one real run: N copies, each under a name of its own
(study_001.mzML, ...) with its scan start times shifted by a little more than the one before,
as runs of one cohort drift. The indexedmzML wrapper and index are left out (byte offsets
change with the times): plain mzML runs.

    bench/make_study_runs.py ../shared/data/BSA1.mzML bench/data/study-runs --runs 200
"""

import argparse
import os
import re

START_TIME = re.compile(r'(accession="MS:1000016" name="scan start time" value=")([^"]+)(")')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('source')
    parser.add_argument('folder')
    parser.add_argument('--runs', type=int, default=200)
    parser.add_argument('--shift', type=float, default=0.6,
                        help="how far each run is shifted beyond the one before, in the run's "
                             "own unit of time (BSA1: seconds; default 0.6)")
    args = parser.parse_args()

    text = open(args.source, encoding='iso-8859-1').read()
    list_end = text.index('</spectrumList>')
    head = re.sub(r'<indexedmzML[^>]*>\s*', '', text[:list_end])
    tail = '\n\t\t</spectrumList>\n\t</run>\n</mzML>\n'
    pieces, times, last = [], [], 0
    for m in START_TIME.finditer(head):
        pieces.append(head[last:m.end(1)])
        times.append(float(m.group(2)))
        last = m.start(3)
    pieces.append(head[last:])
    os.makedirs(args.folder, exist_ok=True)
    width = len(str(args.runs))
    for run in range(args.runs):
        path = os.path.join(args.folder, 'study_%0*d.mzML' % (width, run + 1))
        if os.path.exists(path):
            continue  # made by an earlier call: the same bytes
        shift = run * args.shift
        with open(path + '.part', 'w', encoding='iso-8859-1', newline='') as out:
            for piece, time in zip(pieces, times):
                out.write(piece)
                out.write('%.6f' % (time + shift))
            out.write(pieces[-1])
            out.write(tail)
        os.replace(path + '.part', path)
    print('%s: %d runs of %d spectra each' % (args.folder, args.runs, len(times)))


if __name__ == '__main__':
    main()
