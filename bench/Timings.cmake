# bench_timings: Start at Extra Fast, Save and Open at 49 numbers timed with the plain clock,
# for the builds that have no Google Benchmark (the Windows one: under Wine,
# `wine bench_timings.exe`).
add_executable(bench_timings ${CMAKE_CURRENT_LIST_DIR}/bench_timings.cpp)
target_link_libraries(bench_timings PRIVATE numbrel_gui numbrel_test_fakes)
target_include_directories(bench_timings PRIVATE ${CMAKE_CURRENT_LIST_DIR})
