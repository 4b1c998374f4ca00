# A network stream as a capture device: a real Icecast server (Debian's
# icecast2, fed by the ffmpeg program) behind a stretch of network that can
# hang; what uses the device never waits for its connection.
olvo_add_gtest(network_capture_test SOURCES network_capture_test.cpp
  LIBS olvo_encoder_test_support olvo_test_icecast)
