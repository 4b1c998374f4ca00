# Stampwell writing a 24-hour subtitle file through its window, bar and all.
olvo_add_bench(stampwell_window_bench ${CMAKE_CURRENT_LIST_DIR}/stampwell_window_bench.cpp)
target_link_libraries(stampwell_window_bench PRIVATE olvo_stampwell)
