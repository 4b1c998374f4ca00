# A player that puts a click where the test sound server plays it at a chosen
# moment: for the tests of capture times and of recordings that begin at
# their named second.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(OLVO_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
add_library(olvo_timed_player STATIC timed_player.cpp)
target_include_directories(olvo_timed_player PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(olvo_timed_player PUBLIC PkgConfig::OLVO_PULSE_SIMPLE Threads::Threads)

# The audio layer against the real test sound device (scripts/lib/services.sh).
# The capture suite runs twice: through ALSA's "pulse" PCM, and through the
# sound server's own record stream on the test sink's monitor.
olvo_add_gtest(audio_capture_test SOURCES audio_capture_test.cpp LIBS olvo_audio olvo_test_support olvo_timed_player)
target_compile_definitions(audio_capture_test PRIVATE OLVO_TEST_ALSA_ONLY)
add_executable(audio_capture_pulse_test audio_capture_test.cpp)
target_link_libraries(audio_capture_pulse_test PRIVATE olvo_audio olvo_test_support olvo_timed_player GTest::gtest GTest::gtest_main)
set_target_properties(audio_capture_pulse_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_definitions(audio_capture_pulse_test PRIVATE OLVO_TEST_DEVICE_NAME="Monitor of Olvo_test")
gtest_discover_tests(audio_capture_pulse_test DISCOVERY_TIMEOUT 60 TEST_PREFIX "Server.")
olvo_add_gtest(audio_mixer_test SOURCES audio_mixer_test.cpp LIBS olvo_audio olvo_test_support)
target_compile_definitions(audio_mixer_test PRIVATE OLVO_TEST_ALSA_ONLY)
# Sources, levels and losses of the sound server's cards.
olvo_add_gtest(audio_server_test SOURCES audio_server_test.cpp LIBS olvo_audio olvo_test_support olvo_timed_player)
# The capture timeline against chosen reports (a card's drift, late reports).
olvo_add_gtest(capture_timeline_test SOURCES capture_timeline_test.cpp LIBS olvo_audio)
