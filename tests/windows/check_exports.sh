#!/usr/bin/env bash
# Checks what TALVORN.DLL offers a host and what it needs from the system: the module name, exactly
# LIBMAIN, WEP and WHERESHOULDMOVE at ordinals 2, 3 and 4, imports from system DLLs only, and on
# 32-bit, entries compiled as __stdcall with the argument bytes a 16-bit-style host pushes.
#
#   check_exports.sh OBJDUMP NM DLL BITS
set -euo pipefail
objdump=$1 nm=$2 dll=$3 bits=$4

fail() { echo "FAIL: $*" >&2; status=1; }
status=0
dump=$("$objdump" -p "$dll")

module=$(awk '/^Name[ \t]/ && !found {print $NF; found=1}' <<<"$dump")
[[ ${module^^} == TALVORN.DLL ]] || fail "module name is '$module'"

# The name table lists each name with its index into the address table; ordinal = base + index.
exports=$(awk '
  /Ordinal Base/ {base = $NF}
  /^\[Ordinal\/Name Pointer\] Table/ {names = 1; next}
  names && /^[ \t]*\[ *[0-9]+\]/ {
    line = $0; sub(/^[ \t]*\[ */, "", line); split(line, f, /\] */)
    print base + f[1], f[2]; next}
  names && /^[ \t]*$/ {names = 0}' <<<"$dump")
expected=$'2 LIBMAIN\n3 WEP\n4 WHERESHOULDMOVE'
[[ $exports == "$expected" ]] || fail "exports are:"$'\n'"$exports"
slots=$(awk '/Export Address Table -- Ordinal Base/ {t = 1; next}
             t && /\+base\[/ {n++} t && /^[ \t]*$/ {t = 0} END {print n + 0}' <<<"$dump")
[[ $slots == 3 ]] || fail "the address table holds $slots entries"

imports=$(awk '/DLL Name:/ {print toupper($NF)}' <<<"$dump" | sort -u | tr '\n' ' ')
[[ $imports == "KERNEL32.DLL MSVCRT.DLL " ]] || fail "imports: $imports"

if [[ $bits == 32 ]]; then
  symbols=$("$nm" "$dll")
  for entry in _LIBMAIN@16 _WEP@4 _WHERESHOULDMOVE@60; do
    grep -q " T ${entry}\$" <<<"$symbols" || fail "no __stdcall entry $entry"
  done
fi

if ((status == 0)); then
  echo "$dll: module $module, exports $(paste -sd, <<<"$exports"), imports $imports"
fi
exit $status
