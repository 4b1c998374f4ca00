# Loudness and the faults of the sound on known signals (real libebur128), and
# a real recording's `.loudness` file.
olvo_add_gtest(loudness_test SOURCES loudness_test.cpp LIBS olvo_loudness olvo_encoder_test_support)
