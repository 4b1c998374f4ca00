# One station without a window: Qt Core only (no widget, no display), the
# fake clock and the scripted encoder, and one recording of the test sound
# server with the real encoder and the real Cuewright.
olvo_add_gtest(station_test
  SOURCES station_test.cpp
  LIBS olvo_station olvo_test_support olvo_scripted_encoder olvo_encoder_test_support olvo_timed_player)
add_dependencies(station_test cuewright)
