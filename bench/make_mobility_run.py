#!/usr/bin/python3
"""Makes a large mzML run of ion mobility frames, as converters write trapped-ion runs: each
frame one spectrum of many points (m/z as 64-bit floats, intensities and mean inverse
reduced ion mobility (MS:1003006) as 32-bit floats, uncompressed, or zlib with --zlib), one
frame every 0.1 s, an MS1 frame and then MS2 frames of DIA windows. With --no-mobility the
same run without its mobility arrays, for the plain run's speed beside it.

    bench/make_mobility_run.py bench/data/frames-1gb.mzML --megabytes 1024 --points 60000
"""

import argparse
import base64
import zlib

import numpy as np

WINDOWS = [450.0 + 50.0 * w for w in range(8)]


def cv(accession, name, value="", unit=None):
    text = '<cvParam cvRef="MS" accession="%s" name="%s" value="%s"' % (accession, name, value)
    if unit:
        text += ' unitCvRef="%s" unitAccession="%s" unitName="%s"' % (unit[0][:2], unit[0], unit[1])
    return text + "/>"


def array(values, dtype, accession, name, compress, unit=None):
    raw = np.asarray(values, dtype).tobytes()
    if compress:
        raw = zlib.compress(raw, 1)
    data = base64.b64encode(raw).decode()
    bits = cv("MS:1000523", "64-bit float") if dtype == "<f8" else cv("MS:1000521", "32-bit float")
    packing = cv("MS:1000574", "zlib compression") if compress else cv("MS:1000576", "no compression")
    return ('<binaryDataArray encodedLength="%d">%s%s%s<binary>%s</binary></binaryDataArray>'
            % (len(data), bits, packing, cv(accession, name, unit=unit), data))


def frame(rng, index, points, mobility, compress):
    level = 1 if index % (len(WINDOWS) + 1) == 0 else 2
    mz = np.sort(rng.uniform(100.0, 1700.0, points))
    intensity = rng.gamma(1.5, 400.0, points).astype("<f4")
    arrays = [array(mz, "<f8", "MS:1000514", "m/z array", compress),
              array(intensity, "<f4", "MS:1000515", "intensity array", compress)]
    if mobility:
        k0 = rng.uniform(0.6, 1.6, points).astype("<f4")
        arrays.append(array(k0, "<f4", "MS:1003006", "mean inverse reduced ion mobility array",
                            compress, ("MS:1002814", "volt-second per square centimeter")))
    params = cv("MS:1000511", "ms level", str(level))
    if level == 2:
        target = WINDOWS[index % (len(WINDOWS) + 1) - 1]
        params += ("<precursorList count=\"1\"><precursor><isolationWindow>%s</isolationWindow>"
                   "</precursor></precursorList>" % cv("MS:1000827", "isolation window target m/z",
                                                        "%.1f" % target))
    return ('<spectrum index="%d" id="frame=%d" defaultArrayLength="%d">%s'
            '<scanList count="1"><scan>%s</scan></scanList>'
            '<binaryDataArrayList count="%d">%s</binaryDataArrayList></spectrum>\n'
            % (index, index + 1, points, params,
               cv("MS:1000016", "scan start time", "%.3f" % (index * 0.1), ("UO:0000010", "second")),
               len(arrays), "".join(arrays)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output")
    parser.add_argument("--megabytes", type=float, default=1024)
    parser.add_argument("--points", type=int, default=60000, help="points of each frame")
    parser.add_argument("--zlib", action="store_true")
    parser.add_argument("--no-mobility", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(17)
    limit = int(args.megabytes * 1024 * 1024)
    with open(args.output, "w", encoding="ascii") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n'
                  '<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">\n'
                  '<run id="frames"><spectrumList count="0">\n')
        written, index = 0, 0
        while written < limit:
            text = frame(rng, index, args.points, not args.no_mobility, args.zlib)
            out.write(text)
            written += len(text)
            index += 1
        out.write("</spectrumList></run></mzML>\n")
    print("%s: %d frames, %.0f MB" % (args.output, index, written / 1e6))


if __name__ == "__main__":
    main()
