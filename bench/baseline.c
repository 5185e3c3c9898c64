/* The conversion written the plain way, as the yardstick for bench/run.sh: fgets, strstr,
 * sscanf and fprintf. Same rules and same bytes as Orvanto's own process run.
 *
 *   baseline INPUT OUTPUT MZ_START MZ_END MZ_BINS AXIS ROW_START ROW_END ROW_BINS INTEGRATE
 *
 * AXIS is 0 for scan-number rows, 1 for retention-time rows; INTEGRATE is 1 to average per
 * row, 0 to average per cell. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Distance between neighbouring bin centres. The first and last centres lie on the range's ends,
   so n bins make n - 1 steps: 50 to 2000 in 1951 bins gives 1.0. A single bin has no neighbour and
   gets 0. */
static float Step(float start, float end, unsigned n)
{
    return n <= 1 ? 0.0f : (float)(((double)end - (double)start) / ((double)n - 1.0));
}

/* Index of the nearest bin centre: adding 0.5 before the truncation rounds. With first 50 and step
   1, the value 100.6 gives 51.1 and so bin 51, centred on 101. Values outside the range go to the
   first or last bin instead of being dropped. A step of 0 makes the quotient infinite or NaN,
   which ends in bin 0. The tests must precede the cast, because converting an out-of-range double
   to unsigned is undefined. */
static unsigned Bin(float v, float first, float step, unsigned n)
{
    double q = ((double)v - (double)first) / (double)step + 0.5;
    if (!isfinite(q) || q < 1.0)
        return 0;
    if (q >= (double)n)
        return n - 1;
    return (unsigned)q;
}

int main(int argc, char** argv)
{
    if (argc != 11)
    {
        fprintf(stderr, "usage: baseline INPUT OUTPUT MZ_START MZ_END MZ_BINS AXIS ROW_START "
                        "ROW_END ROW_BINS INTEGRATE\n");
        return 2;
    }
    const float mzStart = strtof(argv[3], NULL), mzEnd = strtof(argv[4], NULL);
    const unsigned nMz = (unsigned)strtoul(argv[5], NULL, 10);
    const int axis = atoi(argv[6]);
    const float rowStart = strtof(argv[7], NULL), rowEnd = strtof(argv[8], NULL);
    const unsigned nRows = (unsigned)strtoul(argv[9], NULL, 10);
    const int integrate = atoi(argv[10]);

    FILE* in = fopen(argv[1], "r");
    if (!in)
        return 1;
    float* mzAxis = malloc(sizeof(float) * nMz);
    float* rowAxis = malloc(sizeof(float) * nRows);
    unsigned* rowScans = calloc(nRows, sizeof(unsigned));
    float* grid = calloc((size_t)nRows * nMz, sizeof(float));
    unsigned* points = calloc((size_t)nRows * nMz, sizeof(unsigned));
    const float mzStep = Step(mzStart, mzEnd, nMz), rowStep = Step(rowStart, rowEnd, nRows);
    for (unsigned j = 0; j < nMz; ++j)
        mzAxis[j] = (float)((double)j * mzStep + mzStart);
    for (unsigned i = 0; i < nRows; ++i)
        rowAxis[i] = (float)((double)i * rowStep + rowStart);

    char line[1024];
    /* A header whose number cannot be read leaves this at its previous value, at first the start
       of the row axis. The row of -1 means no header yet, and peaks before the first one are
       dropped. */
    float header = rowAxis[0], mz, intensity;
    long row = -1;
    while (fgets(line, sizeof line, in))
    {
        if (strlen(line) < 3)
            continue;
        if (strstr(line, "Scan"))
        {
            if (axis != 0)
                continue;
            /* White space in a sscanf format matches any run of it, so the exact number of tabs in
               the line does not matter. */
            sscanf(line, "Scan\t\t%f", &header);
        }
        else if (strstr(line, "Retention"))
        {
            if (axis == 0)
                continue;
            sscanf(line, "Retention Time\t%f", &header);
        }
        else
        {
            /* The values are looked at only once both were read. Writing !(intensity > 0) rejects
               NaN as well as zero and negative intensities. */
            if (sscanf(line, "%f\t%f", &mz, &intensity) < 2 || !(intensity > 0) || row < 0)
                continue;
            size_t k = (size_t)row * nMz + Bin(mz, mzAxis[0], mzStep, nMz);
            grid[k] += intensity;
            ++points[k];
            continue;
        }
        /* Only a header of the chosen axis gets here. Several scans can fall into one row, and
           rowScans counts them even when they bring no peaks. */
        row = Bin(header, rowAxis[0], rowStep, nRows);
        ++rowScans[row];
    }
    fclose(in);

    for (size_t i = 0; i < nRows; ++i)
        for (size_t j = 0; j < nMz; ++j)
        {
            size_t k = i * nMz + j;
            /* Per row, the divisor includes scans without a peak in this cell. With two scans in a
               row and a single peak of 10, the cell becomes 5 per row but stays 10 per cell. */
            unsigned n = integrate ? rowScans[i] : points[k];
            /* Neither branch divides by zero; per row, a count of 1 is skipped too, as it would
               change nothing. */
            if (integrate ? n > 1 : n != 0)
                grid[k] = (float)((double)grid[k] / (double)n);
        }

    FILE* out = fopen(argv[2], "w");
    if (!out)
        return 1;
    fputs(axis == 0 ? "ScanNum->" : "RetentionTime->", out);
    for (unsigned i = 0; i < nRows; ++i)
        fprintf(out, ",%f", rowAxis[i]);
    for (unsigned j = 0; j < nMz; ++j)
    {
        fprintf(out, "\n%f", mzAxis[j]);
        for (unsigned i = 0; i < nRows; ++i)
            fprintf(out, ",%f", grid[(size_t)i * nMz + j]);
    }
    fputs("\n", out);
    /* Buffered output may reach the disk only at the close, so its result decides the exit code. */
    return fclose(out) == 0 ? 0 : 1;
}
