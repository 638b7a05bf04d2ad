/* Asks the installed shared library for one move through WHERESHOULDMOVE and checks it against a
 * conformance vector given on the command line (see vector.py). Built with pkg-config. */
#include <stdio.h>
#include <stdlib.h>
#include <talvorn/talvorn.h>
#include <talvorn/version.h>

enum { kSettings = 13, kSquares = 33, kExpected = 4, kNumbers = kSettings + kSquares + kExpected };

int main(int argc, char** argv) {
  if (argc != 1 + kNumbers) {
    fprintf(stderr, "usage: %s followed by the %d numbers vector.py prints\n", argv[0], kNumbers);
    return 2;
  }
  long n[kNumbers];
  for (int i = 0; i < kNumbers; ++i)
    n[i] = strtol(argv[1 + i], NULL, 10);
  int16_t board[kSquares];
  for (int s = 0; s < kSquares; ++s)
    board[s] = (int16_t)n[kSettings + s];
  int16_t piece = (int16_t)n[10], target = (int16_t)n[11], score = (int16_t)n[12];
  WHERESHOULDMOVE(board, (int16_t)n[0], (int16_t)n[1], &piece, &target, (int16_t)n[2],
                  (int16_t)n[3], (int16_t)n[4], (int16_t)n[5], (int16_t)n[6], (int16_t)n[7],
                  (int16_t)n[8], (int16_t)n[9], &score, 0);
  const long* expected = n + kSettings + kSquares;
  printf("C consumer (talvorn %s): piece %d target %d score %d\n", TALVORN_VERSION_STRING, piece,
         target, score);
  if (piece != expected[0] || target != expected[1] || score != expected[2]) {
    fprintf(stderr, "expected piece %ld target %ld score %ld\n", expected[0], expected[1],
            expected[2]);
    return 1;
  }
  return 0;
}
