/* The gzip inflaters side by side: inflates a whole gzip file (all its members) held in
 * memory, in 1 MiB output blocks as the input stream does, with zlib or with ISA-L, and prints
 * the time, the bytes and MB/s.
 *
 *   build/bench/inflate_bench zlib|isal FILE.gz
 */
#include <isa-l/igzip_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#define BLOCK (1u << 20)

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Returns the number of bytes inflated. Each call overwrites the same output block, so the data
   itself is not kept. */
static unsigned long long InflateZlib(unsigned char* pIn, size_t nIn, unsigned char* pOut)
{
    unsigned long long nTotal = 0;
    z_stream zlib;
    memset(&zlib, 0, sizeof zlib);
    /* Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than its own
       format. */
    inflateInit2(&zlib, 16 + MAX_WBITS);
    zlib.next_in = pIn;
    zlib.avail_in = (unsigned)nIn;
    for (;;)
    {
        zlib.next_out = pOut;
        zlib.avail_out = BLOCK;
        const int nResult = inflate(&zlib, Z_NO_FLUSH);
        /* What is left of avail_out tells how much of the block was filled; the last block of a
           member is usually partial. */
        nTotal += BLOCK - zlib.avail_out;
        /* A gzip file may hold several members. inflateReset keeps the input position, so the next
           member starts where this one ended. Fewer than two bytes cannot hold the gzip magic
           number, so the loop then ends, as it does on an error. */
        if (nResult == Z_STREAM_END && zlib.avail_in >= 2)
            inflateReset(&zlib);
        else if (nResult != Z_OK)
            break;
    }
    inflateEnd(&zlib);
    return nTotal;
}

static unsigned long long InflateIsal(unsigned char* pIn, size_t nIn, unsigned char* pOut)
{
    unsigned long long nTotal = 0;
    /* The state contains its own history buffer and decoding tables; static storage keeps that
       large structure off the stack. */
    static struct inflate_state isal;
    isal_inflate_init(&isal);
    /* Set after isal_inflate_init, which resets the field. It selects the gzip wrapper, as the
       window bits do for zlib. */
    isal.crc_flag = ISAL_GZIP;
    isal.next_in = pIn;
    isal.avail_in = (uint32_t)nIn;
    for (;;)
    {
        isal.next_out = pOut;
        isal.avail_out = BLOCK;
        const int nResult = isal_inflate(&isal);
        nTotal += BLOCK - isal.avail_out;
        if (nResult < 0)
            break;
        /* The end of a member shows in the block state, not in the return value, of which only
           negative values are errors. */
        if (isal.block_state == ISAL_BLOCK_FINISH)
        {
            if (isal.avail_in < 2)
                break;
            isal_inflate_reset(&isal);
            isal.crc_flag = ISAL_GZIP;
        }
    }
    return nTotal;
}

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "zlib") != 0 && strcmp(argv[1], "isal") != 0))
    {
        fprintf(stderr, "usage: inflate_bench zlib|isal FILE.gz\n");
        return 2;
    }
    FILE* pFile = fopen(argv[2], "rb");
    if (!pFile)
        return 1;
    fseek(pFile, 0, SEEK_END);
    const long nSize = ftell(pFile);
    rewind(pFile);
    unsigned char* pIn = malloc((size_t)nSize);
    unsigned char* pOut = malloc(BLOCK);
    if (!pIn || !pOut || fread(pIn, 1, (size_t)nSize, pFile) != (size_t)nSize)
        return 1;
    fclose(pFile);
    /* The file is already in memory and the output block allocated, so disk reading stays out of
       the measured time. Setting up the inflater is included. */
    const double dStart = Now();
    const unsigned long long nTotal = strcmp(argv[1], "zlib") == 0
                                          ? InflateZlib(pIn, (size_t)nSize, pOut)
                                          : InflateIsal(pIn, (size_t)nSize, pOut);
    const double dSeconds = Now() - dStart;
    printf("%s %.3f s %llu bytes %.0f MB/s\n", argv[1], dSeconds, nTotal,
           (double)nTotal / 1e6 / dSeconds);
    free(pIn);
    free(pOut);
    return 0;
}
