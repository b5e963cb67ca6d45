#!/bin/sh
# Runs the fuzzers side by side. Arguments: the directory that holds the builds, and the seconds to run.
# What they learn stays in <builds>/fuzz/corpus, and an input that breaks something lands beside it.
set -eu

seeds=$(cd "$(dirname "$0")" && pwd)/seeds
builds=$(cd "$1" && pwd)
seconds=$2
cd "$builds/fuzz"
# A hostile size must come back as an error, as it does without the sanitizer.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64

fuzz() { # name, fuzzer, further arguments
    name=$1 fuzzer=$2
    shift 2
    mkdir -p "corpus/$name"
    "tests/${fuzzer}_fuzzer" -max_total_time="$seconds" -timeout=30 -malloc_limit_mb=4095 "corpus/$name" "$@" \
        >"$name.log" 2>&1 || { tail -n 60 "$name.log"; return 1; }
    echo "$name: $(tail -n 1 "$name.log")"
}

jobs=
for adapter in kov8 kov7_5; do
    export QUARN_SIM_ADAPTER=$adapter
    mkdir -p "corpus/binary-$adapter"
    for source in "$seeds"/program_binary/*.cl; do
        case $adapter-$source in kov7_5-*_2_0.cl) continue ;; *_2_0.cl) options=-cl-std=CL2.0 ;; *) options= ;; esac
        "$builds/linux/tests/save_binary" "$source" "corpus/binary-$adapter/$(basename "$source" .cl)" "$options"
    done
    fuzz "binary-$adapter" program_binary &
    jobs="$jobs $!"
done
for name in build_options printf_buffer; do
    fuzz $name $name "$seeds/$name" &
    jobs="$jobs $!"
done

status=0
for job in $jobs; do wait "$job" || status=1; done
exit $status
