# The like-pattern matcher, and the window finder on the test X display.
olvo_add_gtest(like_pattern_test SOURCES like_pattern_test.cpp LIBS olvo_windows)
olvo_add_gtest(window_finder_test SOURCES window_finder_test.cpp LIBS olvo_windows olvo_recorder olvo_test_support)
