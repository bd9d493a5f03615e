// The ROMs of the OPL2/OPL3 and the small constant tables of its register
// decoding. The chip works in the log domain: an operator adds its envelope
// to a log-sine value and turns the sum back into a linear sample through the
// exponent ROM.
#pragma once

#include <array>
#include <cstdint>

namespace machine::opl {

// Log-sine ROM: a quarter sine wave as attenuation, in 1/256 of a power of two
// (about 0.0235 dB). Entry i = round(-log2(sin((i + 0.5) * pi / 512)) * 256).
//   index
inline constexpr std::array<std::uint16_t, 256> LOG_SINE_ROM = {
    /*   0 */  2137,  1731,  1543,  1419,  1326,  1252,  1190,  1137,
    /*   8 */  1091,  1050,  1013,   979,   949,   920,   894,   869,
    /*  16 */   846,   825,   804,   785,   767,   749,   732,   717,
    /*  24 */   701,   687,   672,   659,   646,   633,   621,   609,
    /*  32 */   598,   587,   576,   566,   556,   546,   536,   527,
    /*  40 */   518,   509,   501,   492,   484,   476,   468,   461,
    /*  48 */   453,   446,   439,   432,   425,   418,   411,   405,
    /*  56 */   399,   392,   386,   380,   375,   369,   363,   358,
    /*  64 */   352,   347,   341,   336,   331,   326,   321,   316,
    /*  72 */   311,   307,   302,   297,   293,   289,   284,   280,
    /*  80 */   276,   271,   267,   263,   259,   255,   251,   248,
    /*  88 */   244,   240,   236,   233,   229,   226,   222,   219,
    /*  96 */   215,   212,   209,   205,   202,   199,   196,   193,
    /* 104 */   190,   187,   184,   181,   178,   175,   172,   169,
    /* 112 */   167,   164,   161,   159,   156,   153,   151,   148,
    /* 120 */   146,   143,   141,   138,   136,   134,   131,   129,
    /* 128 */   127,   125,   122,   120,   118,   116,   114,   112,
    /* 136 */   110,   108,   106,   104,   102,   100,    98,    96,
    /* 144 */    94,    92,    91,    89,    87,    85,    83,    82,
    /* 152 */    80,    78,    77,    75,    74,    72,    70,    69,
    /* 160 */    67,    66,    64,    63,    62,    60,    59,    57,
    /* 168 */    56,    55,    53,    52,    51,    49,    48,    47,
    /* 176 */    46,    45,    43,    42,    41,    40,    39,    38,
    /* 184 */    37,    36,    35,    34,    33,    32,    31,    30,
    /* 192 */    29,    28,    27,    26,    25,    24,    23,    23,
    /* 200 */    22,    21,    20,    20,    19,    18,    17,    17,
    /* 208 */    16,    15,    15,    14,    13,    13,    12,    12,
    /* 216 */    11,    10,    10,     9,     9,     8,     8,     7,
    /* 224 */     7,     7,     6,     6,     5,     5,     5,     4,
    /* 232 */     4,     4,     3,     3,     3,     2,     2,     2,
    /* 240 */     2,     1,     1,     1,     1,     1,     1,     1,
    /* 248 */     0,     0,     0,     0,     0,     0,     0,     0,
};
static_assert(LOG_SINE_ROM.size() == 256);

// Exponent ROM: the fraction of 2^x in 10 bits, entry i = round((2^(i/256) - 1) * 1024).
// The chip reads it backwards (index 255 - low byte of the attenuation).
//   index
inline constexpr std::array<std::uint16_t, 256> EXP_ROM = {
    /*   0 */     0,     3,     6,     8,    11,    14,    17,    20,
    /*   8 */    22,    25,    28,    31,    34,    37,    40,    42,
    /*  16 */    45,    48,    51,    54,    57,    60,    63,    66,
    /*  24 */    69,    72,    75,    78,    81,    84,    87,    90,
    /*  32 */    93,    96,    99,   102,   105,   108,   111,   114,
    /*  40 */   117,   120,   123,   126,   130,   133,   136,   139,
    /*  48 */   142,   145,   148,   152,   155,   158,   161,   164,
    /*  56 */   168,   171,   174,   177,   181,   184,   187,   190,
    /*  64 */   194,   197,   200,   204,   207,   210,   214,   217,
    /*  72 */   220,   224,   227,   231,   234,   237,   241,   244,
    /*  80 */   248,   251,   255,   258,   262,   265,   268,   272,
    /*  88 */   276,   279,   283,   286,   290,   293,   297,   300,
    /*  96 */   304,   308,   311,   315,   318,   322,   326,   329,
    /* 104 */   333,   337,   340,   344,   348,   352,   355,   359,
    /* 112 */   363,   367,   370,   374,   378,   382,   385,   389,
    /* 120 */   393,   397,   401,   405,   409,   412,   416,   420,
    /* 128 */   424,   428,   432,   436,   440,   444,   448,   452,
    /* 136 */   456,   460,   464,   468,   472,   476,   480,   484,
    /* 144 */   488,   492,   496,   501,   505,   509,   513,   517,
    /* 152 */   521,   526,   530,   534,   538,   542,   547,   551,
    /* 160 */   555,   560,   564,   568,   572,   577,   581,   585,
    /* 168 */   590,   594,   599,   603,   607,   612,   616,   621,
    /* 176 */   625,   630,   634,   639,   643,   648,   652,   657,
    /* 184 */   661,   666,   670,   675,   680,   684,   689,   693,
    /* 192 */   698,   703,   708,   712,   717,   722,   726,   731,
    /* 200 */   736,   741,   745,   750,   755,   760,   765,   770,
    /* 208 */   774,   779,   784,   789,   794,   799,   804,   809,
    /* 216 */   814,   819,   824,   829,   834,   839,   844,   849,
    /* 224 */   854,   859,   864,   869,   874,   880,   885,   890,
    /* 232 */   895,   900,   906,   911,   916,   921,   927,   932,
    /* 240 */   937,   942,   948,   953,   959,   964,   969,   975,
    /* 248 */   980,   986,   991,   996,  1002,  1007,  1013,  1018,
};
static_assert(EXP_ROM.size() == 256);

// Key-scale level ROM, by the top four F-number bits, in 0.75 dB steps. At the
// 6 dB/octave setting an operator is attenuated by this less 6 dB for each
// block below 8, never below 0.
inline constexpr std::array<std::uint8_t, 16> KSL_ROM = {
    0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64,
};
static_assert(KSL_ROM.size() == 16);

// KSL field (0x40 bits 7..6) to the right shift of the full 6 dB/octave
// attenuation: off, 3 dB, 1.5 dB, 6 dB an octave. 8 shifts it out entirely.
inline constexpr std::array<std::uint8_t, 4> KSL_SHIFT = {8, 1, 2, 0};

// MULT field (0x20 bits 3..0) to twice the frequency multiple: 1/2, 1, 2 .. 10,
// 10, 12, 12, 15, 15.
inline constexpr std::array<std::uint8_t, 16> MULT_X2 = {
    1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30,
};
static_assert(MULT_X2.size() == 16);

// Envelope steps. The effective rate is 4R plus the key-scale offset; its
// upper four bits (hi) set how often the envelope may move, its lower two (lo)
// pick one of four 8-long patterns. For hi 1..11 the envelope may move once
// every 2^(12 - hi) samples, by 0 or 1 step as the pattern says at position
// (count >> (12 - hi)) & 7; hi 12 every sample by the second table; hi 13 and
// 14 every sample, by 1 or 2 (times 2 for hi 14) from the third table, whose
// position steps every second sample; hi 15 moves by 4.
//   lo   pattern position 0..7
inline constexpr std::array<std::array<std::uint8_t, 8>, 4> EG_SLOW_STEPS = {{
    /* 0 */ {0, 1, 0, 1, 0, 1, 0, 1},
    /* 1 */ {0, 1, 0, 1, 1, 1, 0, 1},
    /* 2 */ {0, 1, 1, 1, 0, 1, 1, 1},
    /* 3 */ {0, 1, 1, 1, 1, 1, 1, 1},
}};
// Rates 48-51 (hi 12) move by 0 or 1 every sample: the slow patterns' step
// counts, but lo 2 and 3 in another phase than the slow rates'.
inline constexpr std::array<std::array<std::uint8_t, 8>, 4> EG_RATE12_STEPS = {{
    /* 0 */ {0, 1, 0, 1, 0, 1, 0, 1},
    /* 1 */ {0, 1, 0, 1, 1, 1, 0, 1},
    /* 2 */ {1, 1, 0, 1, 1, 1, 0, 1},
    /* 3 */ {1, 1, 0, 1, 1, 1, 1, 1},
}};
inline constexpr std::array<std::array<std::uint8_t, 8>, 4> EG_FAST_STEPS = {{
    /* 0 */ {1, 1, 1, 1, 1, 1, 1, 1},
    /* 1 */ {1, 1, 1, 2, 1, 1, 1, 2},
    /* 2 */ {1, 2, 1, 2, 1, 2, 1, 2},
    /* 3 */ {2, 2, 1, 2, 2, 2, 1, 2},
}};

// Operator register offset (low five bits of 0x20..0xF5) to the operator it
// addresses: channel * 2 + (1 for the carrier), or -1 where no operator is.
//   offset 0x00..0x15, then 0x16..0x1F
inline constexpr std::array<std::int8_t, 32> OPERATOR_AT_OFFSET = {
    /* 0x00 */ 0,  2,  4,  1,  3,  5,  -1, -1,
    /* 0x08 */ 6,  8,  10, 7,  9,  11, -1, -1,
    /* 0x10 */ 12, 14, 16, 13, 15, 17, -1, -1,
    /* 0x18 */ -1, -1, -1, -1, -1, -1, -1, -1,
};
static_assert(OPERATOR_AT_OFFSET.size() == 32);

} // namespace machine::opl
