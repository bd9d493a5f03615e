// Symbols and Hanja: SPECIAL.FNT held whole in memory, HANJA.FNT read one
// glyph at a time, and the readings that stand in for Hanja without it.
#include "hangul/symbols.h"

#include <array>
#include <cstring>

#include "hangul/attributes.h"
#include "hangul/compose.h"
#include "hangul/display.h"
#include "hangul/hangul_image.h"
#include "hangul/planar.h"
#include "platform/dos.h"

namespace hangul {

namespace {

constexpr std::uint16_t GLYPH_BYTES = 32;
constexpr std::uint16_t GLYPH_WORDS = GLYPH_BYTES / 2;

// The Hanja readings in ascending Johab order (the Hangul alphabetical order);
// the Hanja of one reading are consecutive in the Hanja block.
constexpr std::array<HanjaReading, HANJA_READING_COUNT> HANJA_READINGS{{
    // reading count first     entry
    {0x8861, 29,    0}, //   0 가
    {0x8862, 11,   29}, //   1 각
    {0x8865, 24,   40}, //   2 간
    {0x8869, 10,   64}, //   3 갈
    {0x8871, 20,   74}, //   4 감
    {0x8873,  6,   94}, //   5 갑
    {0x8877, 24,  100}, //   6 강
    {0x8881, 20,  124}, //   7 개
    {0x8882,  2,  144}, //   8 객
    {0x8897,  4,  146}, //   9 갱
    {0x88A2,  1,  150}, //  10 갹
    {0x88E1, 17,  151}, //  11 거
    {0x88E5, 12,  168}, //  12 건
    {0x88E9,  4,  180}, //  13 걸
    {0x88F1,  7,  184}, //  14 검
    {0x88F3,  3,  191}, //  15 겁
    {0x8941,  3,  194}, //  16 게
    {0x8962,  7,  197}, //  17 격
    {0x8965, 11,  204}, //  18 견
    {0x8969,  6,  215}, //  19 결
    {0x8971,  6,  221}, //  20 겸
    {0x8977, 45,  227}, //  21 경
    {0x8981, 24,  272}, //  22 계
    {0x89A1, 39,  296}, //  23 고
    {0x89A2,  7,  335}, //  24 곡
    {0x89A5, 10,  342}, //  25 곤
    {0x89A9,  3,  352}, //  26 골
    {0x89B7, 16,  355}, //  27 공
    {0x89B8,  1,  371}, //  28 곶
    {0x89C1, 12,  372}, //  29 과
    {0x89C2,  4,  384}, //  30 곽
    {0x89C5, 17,  388}, //  31 관
    {0x89C9,  4,  405}, //  32 괄
    {0x89D7, 13,  409}, //  33 광
    {0x89E1,  3,  422}, //  34 괘
    {0x8A41,  9,  425}, //  35 괴
    {0x8A57,  4,  434}, //  36 굉
    {0x8A61, 25,  438}, //  37 교
    {0x8A81, 54,  463}, //  38 구
    {0x8A82,  6,  517}, //  39 국
    {0x8A85,  6,  523}, //  40 군
    {0x8A89,  4,  529}, //  41 굴
    {0x8A97,  6,  533}, //  42 궁
    {0x8AA5, 10,  539}, //  43 권
    {0x8AA9,  5,  549}, //  44 궐
    {0x8AC1,  6,  554}, //  45 궤
    {0x8AE1,  6,  560}, //  46 귀
    {0x8B41, 15,  566}, //  47 규
    {0x8B45,  7,  581}, //  48 균
    {0x8B49,  1,  588}, //  49 귤
    {0x8B62,  7,  589}, //  50 극
    {0x8B65, 15,  596}, //  51 근
    {0x8B69,  1,  611}, //  52 글
    {0x8B71, 14,  612}, //  53 금
    {0x8B73,  7,  626}, //  54 급
    {0x8B77,  4,  633}, //  55 긍
    {0x8BA1, 64,  637}, //  56 기
    {0x8BA5,  1,  701}, //  57 긴
    {0x8BA9,  4,  702}, //  58 길
    {0x8BB1,  1,  706}, //  59 김
    {0x8FA2,  1,  707}, //  60 끽
    {0x9061, 15,  708}, //  61 나
    {0x9062,  8,  723}, //  62 낙
    {0x9065,  9,  731}, //  63 난
    {0x9069,  2,  740}, //  64 날
    {0x9071,  9,  742}, //  65 남
    {0x9073,  5,  751}, //  66 납
    {0x9077,  7,  756}, //  67 낭
    {0x9081,  6,  763}, //  68 내
    {0x9097,  1,  769}, //  69 냉
    {0x9161,  1,  770}, //  70 녀
    {0x9165,  3,  771}, //  71 년
    {0x9171,  4,  774}, //  72 념
    {0x9177,  2,  778}, //  73 녕
    {0x91A1, 18,  780}, //  74 노
    {0x91A2,  6,  798}, //  75 녹
    {0x91A5,  1,  804}, //  76 논
    {0x91B7,  7,  805}, //  77 농
    {0x9241,  6,  812}, //  78 뇌
    {0x9261,  1,  818}, //  79 뇨
    {0x9281,  8,  819}, //  80 누
    {0x9285,  1,  827}, //  81 눈
    {0x9289,  1,  828}, //  82 눌
    {0x9341,  2,  829}, //  83 뉴
    {0x9362,  2,  831}, //  84 늑
    {0x9371,  1,  833}, //  85 늠
    {0x9377,  6,  834}, //  86 능
    {0x93A1,  2,  840}, //  87 니
    {0x93A2,  2,  842}, //  88 닉
    {0x9461,  2,  844}, //  89 다
    {0x9465, 20,  846}, //  90 단
    {0x9469,  5,  866}, //  91 달
    {0x9471, 17,  871}, //  92 담
    {0x9473,  5,  888}, //  93 답
    {0x9477, 11,  893}, //  94 당
    {0x9481, 16,  904}, //  95 대
    {0x9482,  1,  920}, //  96 댁
    {0x94E2,  2,  921}, //  97 덕
    {0x95A1, 40,  923}, //  98 도
    {0x95A2, 10,  963}, //  99 독
    {0x95A5, 10,  973}, // 100 돈
    {0x95A9,  2,  983}, // 101 돌
    {0x95B7, 17,  985}, // 102 동
    {0x9681, 11, 1002}, // 103 두
    {0x9685,  6, 1013}, // 104 둔
    {0x9762,  1, 1019}, // 105 득
    {0x9777,  9, 1020}, // 106 등
    {0x9C61,  9, 1029}, // 107 라
    {0x9C62,  9, 1038}, // 108 락
    {0x9C65,  9, 1047}, // 109 란
    {0x9C69,  2, 1056}, // 110 랄
    {0x9C71, 10, 1058}, // 111 람
    {0x9C73,  3, 1068}, // 112 랍
    {0x9C77,  8, 1071}, // 113 랑
    {0x9C81,  4, 1079}, // 114 래
    {0x9C97,  2, 1083}, // 115 랭
    {0x9CA2,  1, 1085}, // 116 략
    {0x9CB7, 13, 1086}, // 117 량
    {0x9D61, 18, 1099}, // 118 려
    {0x9D62,  7, 1117}, // 119 력
    {0x9D65, 12, 1124}, // 120 련
    {0x9D69,  6, 1136}, // 121 렬
    {0x9D71,  5, 1142}, // 122 렴
    {0x9D73,  1, 1147}, // 123 렵
    {0x9D77, 18, 1148}, // 124 령
    {0x9D81,  5, 1166}, // 125 례
    {0x9DA1, 18, 1171}, // 126 로
    {0x9DA2,  7, 1189}, // 127 록
    {0x9DA5,  1, 1196}, // 128 론
    {0x9DB7,  7, 1197}, // 129 롱
    {0x9E41,  8, 1204}, // 130 뢰
    {0x9E61, 12, 1212}, // 131 료
    {0x9E77,  1, 1224}, // 132 룡
    {0x9E81, 13, 1225}, // 133 루
    {0x9F41, 14, 1238}, // 134 류
    {0x9F42,  3, 1252}, // 135 륙
    {0x9F45,  6, 1255}, // 136 륜
    {0x9F49,  4, 1261}, // 137 률
    {0x9F57,  1, 1265}, // 138 륭
    {0x9F62,  2, 1266}, // 139 륵
    {0x9F71,  1, 1268}, // 140 름
    {0x9F77,  6, 1269}, // 141 릉
    {0x9FA1, 26, 1275}, // 142 리
    {0x9FA5,  9, 1301}, // 143 린
    {0x9FB1,  5, 1310}, // 144 림
    {0x9FB3,  4, 1315}, // 145 립
    {0xA061,  8, 1319}, // 146 마
    {0xA062,  6, 1327}, // 147 막
    {0xA065, 19, 1333}, // 148 만
    {0xA069,  7, 1352}, // 149 말
    {0xA077, 12, 1359}, // 150 망
    {0xA081, 14, 1371}, // 151 매
    {0xA082,  5, 1385}, // 152 맥
    {0xA097,  6, 1390}, // 153 맹
    {0xA162,  2, 1396}, // 154 멱
    {0xA165, 11, 1398}, // 155 면
    {0xA169,  2, 1409}, // 156 멸
    {0xA177, 15, 1411}, // 157 명
    {0xA181,  1, 1426}, // 158 몌
    {0xA1A1, 24, 1427}, // 159 모
    {0xA1A2,  7, 1451}, // 160 목
    {0xA1A9,  2, 1458}, // 161 몰
    {0xA1B7,  3, 1460}, // 162 몽
    {0xA261, 12, 1463}, // 163 묘
    {0xA281, 22, 1475}, // 164 무
    {0xA282,  2, 1497}, // 165 묵
    {0xA285, 12, 1499}, // 166 문
    {0xA289,  3, 1511}, // 167 물
    {0xA3A1, 19, 1514}, // 168 미
    {0xA3A5, 13, 1533}, // 169 민
    {0xA3A9,  3, 1546}, // 170 밀
    {0xA462, 19, 1549}, // 171 박
    {0xA465, 25, 1568}, // 172 반
    {0xA469, 11, 1593}, // 173 발
    {0xA477, 28, 1604}, // 174 방
    {0xA481, 20, 1632}, // 175 배
    {0xA482,  8, 1652}, // 176 백
    {0xA4E5, 10, 1660}, // 177 번
    {0xA4E9,  4, 1670}, // 178 벌
    {0xA4F1,  9, 1674}, // 179 범
    {0xA4F3,  2, 1683}, // 180 법
    {0xA562, 11, 1685}, // 181 벽
    {0xA565,  7, 1696}, // 182 변
    {0xA569,  4, 1703}, // 183 별
    {0xA577, 17, 1707}, // 184 병
    {0xA5A1, 16, 1724}, // 185 보
    {0xA5A2, 17, 1740}, // 186 복
    {0xA5A5,  1, 1757}, // 187 본
    {0xA5A9,  1, 1758}, // 188 볼
    {0xA5B7, 16, 1759}, // 189 봉
    {0xA681, 43, 1775}, // 190 부
    {0xA682,  1, 1818}, // 191 북
    {0xA685, 19, 1819}, // 192 분
    {0xA689,  5, 1838}, // 193 불
    {0xA697,  6, 1843}, // 194 붕
    {0xA7A1, 43, 1849}, // 195 비
    {0xA7A5, 14, 1892}, // 196 빈
    {0xA7B7,  4, 1906}, // 197 빙
    {0xAC61, 60, 1910}, // 198 사
    {0xAC62,  4, 1970}, // 199 삭
    {0xAC65, 12, 1974}, // 200 산
    {0xAC69,  5, 1986}, // 201 살
    {0xAC71,  8, 1991}, // 202 삼
    {0xAC73,  4, 1999}, // 203 삽
    {0xAC77, 31, 2003}, // 204 상
    {0xAC81,  3, 2034}, // 205 새
    {0xAC82,  5, 2037}, // 206 색
    {0xAC97,  5, 2042}, // 207 생
    {0xACE1, 30, 2047}, // 208 서
    {0xACE2, 15, 2077}, // 209 석
    {0xACE5, 32, 2092}, // 210 선
    {0xACE9, 13, 2124}, // 211 설
    {0xACF1,  8, 2137}, // 212 섬
    {0xACF3,  4, 2145}, // 213 섭
    {0xACF7, 18, 2149}, // 214 성
    {0xAD41,  9, 2167}, // 215 세
    {0xADA1, 37, 2176}, // 216 소
    {0xADA2,  9, 2213}, // 217 속
    {0xADA5,  6, 2222}, // 218 손
    {0xADA9,  1, 2228}, // 219 솔
    {0xADB7,  8, 2229}, // 220 송
    {0xADE1,  5, 2237}, // 221 쇄
    {0xAE41,  2, 2242}, // 222 쇠
    {0xAE81, 61, 2244}, // 223 수
    {0xAE82, 12, 2305}, // 224 숙
    {0xAE85, 27, 2317}, // 225 순
    {0xAE89,  4, 2344}, // 226 술
    {0xAE97,  3, 2348}, // 227 숭
    {0xAF69,  3, 2351}, // 228 슬
    {0xAF73,  5, 2354}, // 229 습
    {0xAF77, 10, 2359}, // 230 승
    {0xAFA1, 28, 2369}, // 231 시
    {0xAFA2, 15, 2397}, // 232 식
    {0xAFA5, 24, 2412}, // 233 신
    {0xAFA9,  4, 2436}, // 234 실
    {0xAFB1, 10, 2440}, // 235 심
    {0xAFB3,  3, 2450}, // 236 십
    {0xB077,  1, 2453}, // 237 쌍
    {0xB3A1,  1, 2454}, // 238 씨
    {0xB461, 18, 2455}, // 239 아
    {0xB462, 14, 2473}, // 240 악
    {0xB465, 10, 2487}, // 241 안
    {0xB469,  4, 2497}, // 242 알
    {0xB471,  8, 2501}, // 243 암
    {0xB473,  4, 2509}, // 244 압
    {0xB477,  7, 2513}, // 245 앙
    {0xB481, 11, 2520}, // 246 애
    {0xB482,  7, 2531}, // 247 액
    {0xB497,  4, 2538}, // 248 앵
    {0xB4A1, 11, 2542}, // 249 야
    {0xB4A2,  9, 2553}, // 250 약
    {0xB4B7, 31, 2562}, // 251 양
    {0xB4E1, 10, 2593}, // 252 어
    {0xB4E2,  5, 2603}, // 253 억
    {0xB4E5,  6, 2608}, // 254 언
    {0xB4E9,  2, 2614}, // 255 얼
    {0xB4F1,  6, 2616}, // 256 엄
    {0xB4F3,  2, 2622}, // 257 업
    {0xB545,  1, 2624}, // 258 엔
    {0xB561, 24, 2625}, // 259 여
    {0xB562, 13, 2649}, // 260 역
    {0xB565, 43, 2662}, // 261 연
    {0xB569, 10, 2705}, // 262 열
    {0xB571, 15, 2715}, // 263 염
    {0xB573,  4, 2730}, // 264 엽
    {0xB577, 40, 2734}, // 265 영
    {0xB581, 24, 2774}, // 266 예
    {0xB5A1, 30, 2798}, // 267 오
    {0xB5A2,  5, 2828}, // 268 옥
    {0xB5A5,  6, 2833}, // 269 온
    {0xB5A9,  1, 2839}, // 270 올
    {0xB5B7,  9, 2840}, // 271 옹
    {0xB5C1,  8, 2849}, // 272 와
    {0xB5C5, 18, 2857}, // 273 완
    {0xB5C9,  1, 2875}, // 274 왈
    {0xB5D7,  5, 2876}, // 275 왕
    {0xB5E1,  4, 2881}, // 276 왜
    {0xB641,  5, 2885}, // 277 외
    {0xB661, 38, 2890}, // 278 요
    {0xB662,  6, 2928}, // 279 욕
    {0xB677, 24, 2934}, // 280 용
    {0xB681, 32, 2958}, // 281 우
    {0xB682,  9, 2990}, // 282 욱
    {0xB685, 13, 2999}, // 283 운
    {0xB689,  3, 3012}, // 284 울
    {0xB697,  2, 3015}, // 285 웅
    {0xB6A5, 27, 3017}, // 286 원
    {0xB6A9,  3, 3044}, // 287 월
    {0xB6E1, 25, 3047}, // 288 위
    {0xB741, 56, 3072}, // 289 유
    {0xB742,  7, 3128}, // 290 육
    {0xB745, 13, 3135}, // 291 윤
    {0xB749,  5, 3148}, // 292 율
    {0xB757,  5, 3153}, // 293 융
    {0xB765,  7, 3158}, // 294 은
    {0xB769,  1, 3165}, // 295 을
    {0xB771,  6, 3166}, // 296 음
    {0xB773,  3, 3172}, // 297 읍
    {0xB777,  4, 3175}, // 298 응
    {0xB781, 19, 3179}, // 299 의
    {0xB7A1, 38, 3198}, // 300 이
    {0xB7A2,  8, 3236}, // 301 익
    {0xB7A5, 24, 3244}, // 302 인
    {0xB7A9,  9, 3268}, // 303 일
    {0xB7B1, 11, 3277}, // 304 임
    {0xB7B3,  5, 3288}, // 305 입
    {0xB7B7,  4, 3293}, // 306 잉
    {0xB861, 26, 3297}, // 307 자
    {0xB862, 13, 3323}, // 308 작
    {0xB865,  5, 3336}, // 309 잔
    {0xB871,  6, 3341}, // 310 잠
    {0xB873,  1, 3347}, // 311 잡
    {0xB877, 37, 3348}, // 312 장
    {0xB881, 17, 3385}, // 313 재
    {0xB897,  4, 3402}, // 314 쟁
    {0xB8E1, 28, 3406}, // 315 저
    {0xB8E2, 25, 3434}, // 316 적
    {0xB8E5, 41, 3459}, // 317 전
    {0xB8E9,  8, 3500}, // 318 절
    {0xB8F1,  9, 3508}, // 319 점
    {0xB8F3,  3, 3517}, // 320 접
    {0xB8F7, 55, 3520}, // 321 정
    {0xB941, 23, 3575}, // 322 제
    {0xB9A1, 46, 3598}, // 323 조
    {0xB9A2,  4, 3644}, // 324 족
    {0xB9A5,  2, 3648}, // 325 존
    {0xB9A9,  3, 3650}, // 326 졸
    {0xB9B7, 17, 3653}, // 327 종
    {0xB9C1,  5, 3670}, // 328 좌
    {0xBA41,  1, 3675}, // 329 죄
    {0xBA81, 40, 3676}, // 330 주
    {0xBA82,  2, 3716}, // 331 죽
    {0xBA85, 19, 3718}, // 332 준
    {0xBA89,  1, 3737}, // 333 줄
    {0xBA97,  4, 3738}, // 334 중
    {0xBB62,  1, 3742}, // 335 즉
    {0xBB69,  1, 3743}, // 336 즐
    {0xBB73,  3, 3744}, // 337 즙
    {0xBB77, 11, 3747}, // 338 증
    {0xBBA1, 34, 3758}, // 339 지
    {0xBBA2,  5, 3792}, // 340 직
    {0xBBA5, 35, 3797}, // 341 진
    {0xBBA9, 15, 3832}, // 342 질
    {0xBBB1,  2, 3847}, // 343 짐
    {0xBBB3,  7, 3849}, // 344 집
    {0xBBB7,  3, 3856}, // 345 징
    {0xC061, 15, 3859}, // 346 차
    {0xC062,  7, 3874}, // 347 착
    {0xC065, 15, 3881}, // 348 찬
    {0xC069,  5, 3896}, // 349 찰
    {0xC071, 10, 3901}, // 350 참
    {0xC077, 22, 3911}, // 351 창
    {0xC081, 12, 3933}, // 352 채
    {0xC082,  4, 3945}, // 353 책
    {0xC0E1,  4, 3949}, // 354 처
    {0xC0E2, 15, 3953}, // 355 척
    {0xC0E5, 19, 3968}, // 356 천
    {0xC0E9, 10, 3987}, // 357 철
    {0xC0F1, 10, 3997}, // 358 첨
    {0xC0F3, 10, 4007}, // 359 첩
    {0xC0F7,  8, 4017}, // 360 청
    {0xC141, 10, 4025}, // 361 체
    {0xC1A1, 27, 4035}, // 362 초
    {0xC1A2,  6, 4062}, // 363 촉
    {0xC1A5,  3, 4068}, // 364 촌
    {0xC1B7, 11, 4071}, // 365 총
    {0xC1C9,  1, 4082}, // 366 촬
    {0xC241,  3, 4083}, // 367 최
    {0xC281, 23, 4086}, // 368 추
    {0xC282, 12, 4109}, // 369 축
    {0xC285,  3, 4121}, // 370 춘
    {0xC289,  3, 4124}, // 371 출
    {0xC297,  6, 4127}, // 372 충
    {0xC2C1,  3, 4133}, // 373 췌
    {0xC2E1, 15, 4136}, // 374 취
    {0xC362,  5, 4151}, // 375 측
    {0xC377,  1, 4156}, // 376 층
    {0xC3A1, 24, 4157}, // 377 치
    {0xC3A2,  3, 4181}, // 378 칙
    {0xC3A5,  1, 4184}, // 379 친
    {0xC3A9,  3, 4185}, // 380 칠
    {0xC3B1,  9, 4188}, // 381 침
    {0xC3B3,  1, 4197}, // 382 칩
    {0xC3B7,  2, 4198}, // 383 칭
    {0xC5E1,  1, 4200}, // 384 쾌
    {0xC861, 14, 4201}, // 385 타
    {0xC862, 16, 4215}, // 386 탁
    {0xC865, 10, 4231}, // 387 탄
    {0xC869,  2, 4241}, // 388 탈
    {0xC871,  4, 4243}, // 389 탐
    {0xC873,  3, 4247}, // 390 탑
    {0xC877,  5, 4250}, // 391 탕
    {0xC881, 14, 4255}, // 392 태
    {0xC882,  3, 4269}, // 393 택
    {0xC897,  1, 4272}, // 394 탱
    {0xC8E1,  1, 4273}, // 395 터
    {0xC9A1,  4, 4274}, // 396 토
    {0xC9B7,  7, 4278}, // 397 통
    {0xCA41,  6, 4285}, // 398 퇴
    {0xCA81,  6, 4291}, // 399 투
    {0xCB62,  2, 4297}, // 400 특
    {0xCB71,  1, 4299}, // 401 틈
    {0xCC61, 16, 4300}, // 402 파
    {0xCC65,  9, 4316}, // 403 판
    {0xCC69,  3, 4325}, // 404 팔
    {0xCC81, 11, 4328}, // 405 패
    {0xCC97,  4, 4339}, // 406 팽
    {0xCCA2,  1, 4343}, // 407 퍅
    {0xCD65, 10, 4344}, // 408 편
    {0xCD71,  1, 4354}, // 409 폄
    {0xCD77,  5, 4355}, // 410 평
    {0xCD81, 10, 4360}, // 411 폐
    {0xCDA1, 28, 4370}, // 412 포
    {0xCDA2,  6, 4398}, // 413 폭
    {0xCE61, 14, 4404}, // 414 표
    {0xCE91,  2, 4418}, // 415 품
    {0xCE97,  5, 4420}, // 416 풍
    {0xCFA1,  7, 4425}, // 417 피
    {0xCFA9, 10, 4432}, // 418 필
    {0xCFB3,  2, 4442}, // 419 핍
    {0xD061, 14, 4444}, // 420 하
    {0xD062,  5, 4458}, // 421 학
    {0xD065, 14, 4463}, // 422 한
    {0xD069,  2, 4477}, // 423 할
    {0xD071, 12, 4479}, // 424 함
    {0xD073,  7, 4491}, // 425 합
    {0xD077, 17, 4498}, // 426 항
    {0xD081, 18, 4515}, // 427 해
    {0xD082,  2, 4533}, // 428 핵
    {0xD097,  5, 4535}, // 429 행
    {0xD0B7,  9, 4540}, // 430 향
    {0xD0E1,  4, 4549}, // 431 허
    {0xD0E5,  4, 4553}, // 432 헌
    {0xD0E9,  1, 4557}, // 433 헐
    {0xD0F1,  2, 4558}, // 434 험
    {0xD162,  4, 4560}, // 435 혁
    {0xD165, 21, 4564}, // 436 현
    {0xD169,  4, 4585}, // 437 혈
    {0xD171,  1, 4589}, // 438 혐
    {0xD173, 12, 4590}, // 439 협
    {0xD177, 20, 4602}, // 440 형
    {0xD181,  9, 4622}, // 441 혜
    {0xD1A1, 41, 4631}, // 442 호
    {0xD1A2,  3, 4672}, // 443 혹
    {0xD1A5,  6, 4675}, // 444 혼
    {0xD1A9,  3, 4681}, // 445 홀
    {0xD1B7, 10, 4684}, // 446 홍
    {0xD1C1, 14, 4694}, // 447 화
    {0xD1C2,  6, 4708}, // 448 확
    {0xD1C5, 17, 4714}, // 449 환
    {0xD1C9,  5, 4731}, // 450 활
    {0xD1D7, 24, 4736}, // 451 황
    {0xD241, 20, 4760}, // 452 회
    {0xD242,  2, 4780}, // 453 획
    {0xD257,  3, 4782}, // 454 횡
    {0xD261, 13, 4785}, // 455 효
    {0xD281, 13, 4798}, // 456 후
    {0xD285, 10, 4811}, // 457 훈
    {0xD297,  1, 4821}, // 458 훙
    {0xD2A5,  4, 4822}, // 459 훤
    {0xD2C1,  3, 4826}, // 460 훼
    {0xD2E1,  8, 4829}, // 461 휘
    {0xD341,  5, 4837}, // 462 휴
    {0xD349,  3, 4842}, // 463 휼
    {0xD357,  5, 4845}, // 464 흉
    {0xD362,  1, 4850}, // 465 흑
    {0xD365,  4, 4851}, // 466 흔
    {0xD369,  4, 4855}, // 467 흘
    {0xD371,  3, 4859}, // 468 흠
    {0xD373,  4, 4862}, // 469 흡
    {0xD377,  1, 4866}, // 470 흥
    {0xD381, 20, 4867}, // 471 희
    {0xD3A9,  1, 4887}, // 472 힐
}};
static_assert(HANJA_READINGS.size() == HANJA_READING_COUNT);

// Readings strictly ascending, each first the running sum of the counts
// before it, and the counts covering every ordinal exactly once.
constexpr bool readings_cover_all_hanja() {
    std::uint16_t next = 0;
    for (std::size_t i = 0; i < HANJA_READINGS.size(); ++i) {
        const HanjaReading& e = HANJA_READINGS[i];
        if (e.first != next || e.count == 0) return false;
        if (i > 0 && HANJA_READINGS[i - 1].reading >= e.reading) return false;
        next = static_cast<std::uint16_t>(next + e.count);
    }
    return next == HANJA_COUNT;
}
static_assert(readings_cover_all_hanja());

void clear_full_cell() { word_fill(display.glyph_cell, 0, GLYPH_WORDS); }

} // namespace

int load_symbol_font(const char* path) {
    if (!display.symbol_font) {
        display.symbol_font = static_cast<std::uint8_t*>(platform::dos_alloc(SYMBOL_FONT_BYTES));
        if (!display.symbol_font) return -1;
        // Blank until a font is read: the buffer stays when the file is missing,
        // and symbols cut at a window's edge are still composed from it.
        std::memset(display.symbol_font, 0, SYMBOL_FONT_BYTES);
    }
    int handle = platform::dos_open(path, platform::OpenMode::read);
    if (handle < 0) return -1;
    std::int32_t got = platform::dos_read(handle, display.symbol_font, SYMBOL_FONT_BYTES);
    platform::dos_close(handle);
    // A short file leaves its missing glyphs blank rather than stale.
    if (got < 0) got = 0;
    std::memset(display.symbol_font + got, 0, SYMBOL_FONT_BYTES - static_cast<std::size_t>(got));
    display.symbol_hook = draw_symbol;
    return 0;
}

int check_hanja_font(const char* path) {
    display.hanja_hook = draw_hanja;
    // A path that does not fit could only be kept cut short, naming another file.
    bool fits = std::strlen(path) <= HANJA_PATH_CHARS;
    int handle = fits ? platform::dos_open(path, platform::OpenMode::read) : -1;
    if (handle < 0) {
        symbols.hanja_font_present = 0;
        return -1;
    }
    platform::dos_close(handle);
    symbols.hanja_font_present = 1;
    std::strcpy(symbols.hanja_font_path, path);
    return 0;
}

void compose_symbol(std::uint16_t code) {
    std::uint8_t high = code >> 8, low = code & 0xFF;
    int glyph;
    if (high == 0xD4) {
        glyph = low - 0x81;
    } else {
        glyph = 127 + 188 * (high - 0xD9) + (low - 0x31);
        if (low >= 0x7F) glyph -= 18;
    }
    // Codes past the end of the font (DEF2h-DEFEh) have no glyph.
    if (!display.symbol_font || glyph < 0 || glyph >= SYMBOL_GLYPHS) {
        clear_full_cell();
        return;
    }
    word_copy(display.glyph_cell, display.symbol_font + glyph * GLYPH_BYTES, GLYPH_WORDS);
}

void compose_hanja(std::uint16_t code) {
    std::uint16_t k = hanja_index(code);
    if (!symbols.hanja_font_present) {
        compose_hangul(reading_of_hanja(k));
        return;
    }
    // The file may have gone or be short since it was checked: what is not
    // read stays blank.
    clear_full_cell();
    int handle = platform::dos_open(symbols.hanja_font_path, platform::OpenMode::read);
    if (handle < 0) return;
    std::int32_t offset = std::int32_t{k} * GLYPH_BYTES; // beyond 16 bits for the last rows
    if (platform::dos_seek(handle, offset, 0) == offset)
        platform::dos_read(handle, display.glyph_cell, GLYPH_BYTES);
    platform::dos_close(handle);
}

namespace {

void draw_full_cell(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    apply_attributes_full();
    blit_glyph(x, y, static_cast<std::int16_t>(2 * attributes.cell_width), attributes.cell_height,
               colour, display.glyph_cell + attributes.full_cell_start);
}

} // namespace

void draw_symbol(std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t code) {
    compose_symbol(code);
    draw_full_cell(x, y, colour);
}

void draw_hanja(std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t code) {
    compose_hanja(code);
    draw_full_cell(x, y, colour);
}

std::uint16_t hanja_index(std::uint16_t code) {
    std::uint8_t high = code >> 8, low = code & 0xFF;
    auto t = static_cast<std::uint8_t>(low - 0x31);
    if (low >= 0x7F) t = static_cast<std::uint8_t>(t - 18);
    return static_cast<std::uint16_t>(188 * static_cast<std::uint16_t>(high - 0xE0) + t);
}

std::uint16_t hanja_code(std::uint16_t ordinal) {
    std::uint16_t row = ordinal / 188, r = ordinal % 188;
    std::uint16_t low = r < 78 ? r + 0x31 : r + 0x43;
    return static_cast<std::uint16_t>(((0xE0 + row) << 8) | low);
}

std::uint16_t reading_of_hanja(std::uint16_t ordinal) {
    std::size_t i = 0;
    while (i + 1 < HANJA_READINGS.size() && HANJA_READINGS[i + 1].first <= ordinal) ++i;
    return HANJA_READINGS[i].reading;
}

std::int16_t find_reading(std::uint16_t reading) {
    int lo = 0, hi = HANJA_READING_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        std::uint16_t r = HANJA_READINGS[mid].reading;
        if (r == reading) return static_cast<std::int16_t>(mid);
        if (r > reading)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

std::uint16_t reading_field(std::int16_t entry, std::int16_t field) {
    if (entry < 0 || entry >= HANJA_READING_COUNT) return 0;
    const HanjaReading& e = HANJA_READINGS[entry];
    switch (field) {
    case 0: return e.reading;
    case 1: return e.count;
    case 2: return e.first;
    default: return 0;
    }
}

} // namespace hangul
