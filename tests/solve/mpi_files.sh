#!/usr/bin/env bash
# The layers solved by several processes under mpirun are the files one process writes, byte for
# byte, under each rule set and way of keeping the layer; and nothing of the shares is left.
#
#   tests/solve/mpi_files.sh TALVORN MPIRUN
set -euo pipefail
talvorn=$1
mpirun=$2
work=$(mktemp -d /tmp/talvorn-mpi-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The test runs as whoever runs the suite, root on a build machine.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1

# processes | the variant
cases=(
  "3|--geese 6 --fox-wins-below 3"
  "4|--geese 5 --fox-wins-below 2 --rules fifteen"
  "2|--geese 5 --fox-wins-below 2 --every-position --rule captures=to-the-end"
  "4|--geese 6 --fox-wins-below 3 --max-memory 0.03"
)
failed=0
for entry in "${cases[@]}"; do
  processes=${entry%%|*}
  read -r -a variant <<<"${entry#*|}"
  one="$work/one" several="$work/several"
  rm -rf "$one" "$several"
  "$talvorn" solve "${variant[@]}" --jobs 1 --tables "$one" >/dev/null
  "$mpirun" --oversubscribe -n "$processes" "$talvorn" solve --mpi "${variant[@]}" --jobs 1 \
    --tables "$several" >"$work/out.txt"
  layers=$(cd "$one" && ls)
  if [[ $(cd "$several" && ls -A) != "$layers" ]]; then
    echo "FAIL ($processes processes, ${variant[*]}): the directory holds" $(ls -A "$several")
    failed=1
  fi
  for layer in $layers; do
    if ! cmp -s "$one/$layer" "$several/$layer"; then
      echo "FAIL ($processes processes, ${variant[*]}): $layer differs"
      failed=1
    fi
  done
  # Process 0 alone prints: one heading, one line for each layer.
  if [[ $(grep -c '^solving up to' "$work/out.txt") != 1 ||
        $(grep -c ' solved$' "$work/out.txt") != $(wc -w <<<"$layers") ]]; then
    echo "FAIL ($processes processes, ${variant[*]}): the output is"
    cat "$work/out.txt"
    failed=1
  fi
  echo "ok: $processes processes, ${variant[*]}: $(wc -w <<<"$layers") layers the same"
done

# What every process would refuse alike is said once, with the usage status.
set +e
"$mpirun" --oversubscribe -n 3 "$talvorn" solve --mpi --verify --tables "$work/none" \
  >"$work/out.txt" 2>"$work/err.txt"
status=$?
set -e
if [[ $(grep -c -- '--mpi goes with solving' "$work/err.txt") != 1 || $status == 0 ]]; then
  echo "FAIL: --mpi --verify (status $status):"
  cat "$work/err.txt"
  failed=1
fi
exit $failed
