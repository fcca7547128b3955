# One bounded, seeded libFuzzer session: a fresh scratch corpus, the
# repository's seeds read but never written, a fixed seed for the random
# choices, the dictionary. Fails when the fuzzer finds a fault.
# Allocation stack traces and fill bytes only help reading a report; the
# checks themselves stay on.
set(ENV{ASAN_OPTIONS} "malloc_context_size=0:max_malloc_fill_size=0")
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_len=16384 -timeout=10 -rss_limit_mb=2048
          -dict=${DICT} -artifact_prefix=${SCRATCH}/ ${SCRATCH} ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer stopped with ${result}; the input is under ${SCRATCH}")
endif()
