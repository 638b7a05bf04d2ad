/* A Windows host of TALVORN.DLL: loads it by name, finds its entries by name and by ordinal, and
 * replays recorded move requests, loading the DLL afresh for every load sequence.
 *
 *   host_replay VECTORS.txt      (lines written by vectors_to_text.py)
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "talvorn/talvorn.h"

/* GetProcAddress returns an untyped pointer, so the compiler cannot check these signatures against
   the DLL: argument order, widths and calling convention must agree with its entries. Note that
   scoreOut comes before spare. */
typedef void(TALVORN_CALL* WhereShouldMoveFn)(const int16_t* board, int16_t side, int16_t jumpsOnly,
                                              int16_t* pieceOut, int16_t* targetOut, int16_t level,
                                              int16_t geeseEvalMode, int16_t barredGoose,
                                              int16_t barredTarget, int16_t heldGooseA,
                                              int16_t releaseA, int16_t heldGooseB,
                                              int16_t releaseB, int16_t* scoreOut, int16_t spare);
typedef int16_t(TALVORN_CALL* LibMainFn)(uint16_t instance, uint16_t dataSegment, uint16_t heapSize,
                                         const char* commandLine);
typedef int16_t(TALVORN_CALL* WepFn)(int16_t exitCode);

static const char kLibrary[] = "TALVORN.DLL";

struct Entry {
  const char* name;
  WORD ordinal;
};
static const struct Entry kEntries[] = {{"LIBMAIN", 2}, {"WEP", 3}, {"WHERESHOULDMOVE", 4}};

/* Named entries a Windows host must not find: the yield hook is not part of the DLL. */
static const char* const kAbsent[] = {"talvorn_set_yield_hook", "WhereShouldMove", "DllMain"};

static int failures = 0;

/* Records a failure and lets the run go on. The first ten are printed; later ones only raise the
   count that decides the exit code. */
static void Fail(const char* what, long detail) {
  ++failures;
  if (failures <= 10) fprintf(stderr, "FAIL: %s (%ld)\n", what, detail);
}

/* MAKEINTRESOURCEA puts the ordinal in the low word of a pointer with zero upper bits, which
   GetProcAddress takes as an ordinal and not as a name. */
static FARPROC ByOrdinal(HMODULE module, WORD ordinal) {
  return GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

/* Every entry at its ordinal under its name, nothing at the ordinals around them, no other names;
 * the lifetime entries answer 1. */
static void CheckEntries(HMODULE module) {
  size_t i;
  for (i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i) {
    const FARPROC named = GetProcAddress(module, kEntries[i].name);
    if (named == NULL) Fail(kEntries[i].name, 0);
    /* When both lookups give NULL they compare equal, so a missing entry is reported once, by the
       check above. */
    if (named != ByOrdinal(module, kEntries[i].ordinal)) Fail("name and ordinal differ", (long)i);
  }
  if (ByOrdinal(module, 1) != NULL || ByOrdinal(module, 5) != NULL) Fail("extra ordinal", 0);
  for (i = 0; i < sizeof kAbsent / sizeof kAbsent[0]; ++i) {
    if (GetProcAddress(module, kAbsent[i]) != NULL) Fail(kAbsent[i], 1);
  }
  {
    LibMainFn libMain = (LibMainFn)(void (*)(void))GetProcAddress(module, "LIBMAIN");
    WepFn wep = (WepFn)(void (*)(void))GetProcAddress(module, "WEP");
    /* A missing entry was already reported in the loop, so it is only skipped here. The module
       stays in use for moves after these calls. */
    if (libMain && libMain(1, 2, 3, "talvorn") != 1) Fail("LIBMAIN did not return 1", 0);
    if (wep && (wep(0) != 1 || wep(-1) != 1)) Fail("WEP did not return 1", 0);
  }
}

struct Request {
  int16_t board[33];
  /* Output pointers have no place in this numbering, so level is args[2] and spare is args[10]. */
  int16_t args[14]; /* side .. spare, then pieceIn, targetIn, scoreIn */
  int16_t expect[3];
};

static int ReadRequest(FILE* in, struct Request* r) {
  /* A record is 50 integers: the board at 0 to 32, the arguments from 33 and the expected values
     from 47. A short or non-numeric record returns 0 before r is touched. */
  int values[33 + 14 + 3];
  int k;
  for (k = 0; k < 33 + 14 + 3; ++k) {
    if (fscanf(in, "%d", &values[k]) != 1) return 0;
  }
  for (k = 0; k < 33; ++k)
    r->board[k] = (int16_t)values[k];
  for (k = 0; k < 14; ++k)
    r->args[k] = (int16_t)values[33 + k];
  for (k = 0; k < 3; ++k)
    r->expect[k] = (int16_t)values[47 + k];
  return 1;
}

static void Replay(WhereShouldMoveFn where, const struct Request* r, long number) {
  int16_t board[33];
  const int16_t* a = r->args;
  /* The outputs start from the recorded incoming values, so a call that writes nothing leaves
     those to be compared with the expectation. */
  int16_t piece = a[11], target = a[12], score = a[13];
  memcpy(board, r->board, sizeof board);
  where(board, a[0], a[1], &piece, &target, a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], &score,
        a[10]);
  if (piece != r->expect[0] || target != r->expect[1] || score != r->expect[2]) {
    Fail("move differs, request", number);
    /* Fail has already counted this mismatch, so the tenth failure still prints its values and the
       eleventh does not. */
    if (failures <= 10)
      fprintf(stderr, "  expected %d %d %d, got %d %d %d\n", r->expect[0], r->expect[1],
              r->expect[2], piece, target, score);
  }
  if (memcmp(board, r->board, sizeof board) != 0) Fail("board changed, request", number);
}

int main(int argc, char** argv) {
  FILE* in;
  HMODULE module = NULL;
  WhereShouldMoveFn where = NULL;
  long requests = 0, loads = 0;
  char tag[2];

  if (argc != 2) {
    fprintf(stderr, "usage: %s VECTORS.txt\n", argv[0]);
    return 2;
  }
  in = fopen(argv[1], "r");
  if (in == NULL) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  /* The %1s conversion skips white space, line ends included, and stores one character plus a
     terminator, which fills tag. */
  while (fscanf(in, "%1s", tag) == 1) {
    if (tag[0] == 'L') {
      if (module != NULL) {
        FreeLibrary(module);
        /* GetModuleHandleA adds no reference, so asking does not keep the DLL loaded. A module
           still in memory would carry its state into the next sequence. */
        if (GetModuleHandleA(kLibrary) != NULL) Fail("still loaded after FreeLibrary", loads);
      }
      module = LoadLibraryA(kLibrary);
      if (module == NULL) {
        fprintf(stderr, "cannot load %s (error %lu)\n", kLibrary, GetLastError());
        return 1;
      }
      if (loads++ == 0) CheckEntries(module);
      where = (WhereShouldMoveFn)(void (*)(void))ByOrdinal(module, 4);
      if (where == NULL ||
          (FARPROC)(void (*)(void))where != GetProcAddress(module, "WHERESHOULDMOVE"))
        Fail("WHERESHOULDMOVE by ordinal", loads);
    } else if (tag[0] == 'M' && where != NULL) {
      struct Request request;
      if (!ReadRequest(in, &request)) {
        fprintf(stderr, "malformed request after %ld\n", requests);
        return 2;
      }
      Replay(where, &request, ++requests);
    } else {
      /* Reached by an unknown tag, and also by an M before the first L, while where is still NULL. */
      fprintf(stderr, "unexpected line after %ld requests\n", requests);
      return 2;
    }
  }
  fclose(in);
  if (module != NULL) FreeLibrary(module);
  printf("%s (%d-bit): %ld vectors in %ld loads, %d failed\n", kLibrary, (int)(sizeof(void*) * 8),
         requests, loads, failures);
  /* A run that replayed no requests counts as a failure, even when nothing mismatched. */
  return failures == 0 && requests > 0 ? 0 : 1;
}
