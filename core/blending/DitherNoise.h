#pragma once

// The pseudo-random numbers every exporter dithers with, from one place so that a test can seed them
// and get the same bytes twice.
class DitherNoise
{
public:
    // The next number of the C library's generator (0 .. RAND_MAX), for the image rules that name it;
    // glibc serialises it, so any thread may call it.
    static int next();
    // The next number of a faster uniform generator (0 .. 2^31 - 1), for dithering that no rule ties
    // to the C library. Each thread has its own sequence, restarted by seed().
    static int fast();
    // Restarts both generators: the C library's as srand(value) does, the fast one from value.
    static void seed(unsigned value);
};
