find_package(Qt6 REQUIRED COMPONENTS Network)
# One station without a window: Qt Core only (no widget, no display), the
# fake clock and the scripted encoder, and one recording of the test sound
# server with the real encoder and the real Cuewright. In a zone with daylight
# saving, so that local time taken for UTC shows.
olvo_add_gtest(station_test
  SOURCES station_test.cpp
  LIBS olvo_station olvo_test_support olvo_scripted_encoder olvo_encoder_test_support olvo_timed_player Qt6::Network
  ENV TZ=Europe/Budapest)
add_dependencies(station_test cuewright)

# What a station keeps: hold and floor settings, the plan, a run on a fixture folder.
olvo_add_gtest(retention_test
  SOURCES retention_test.cpp
  LIBS olvo_station olvo_test_support olvo_test_ui_support)

# The schedule's rules as pure logic: commits and modes, no window, no station.
olvo_add_gtest(schedule_test
  SOURCES schedule_test.cpp
  LIBS olvo_station)

# When a daily schedule and continuous logging record, on chosen moments.
olvo_add_gtest(planner_test
  SOURCES planner_test.cpp
  LIBS olvo_station)
