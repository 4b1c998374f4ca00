# The shared archive: a day and a clip plan from the catalogue for a group of
# stations, flat as the archive grows; the recorder's uploads against s3cmd.
olvo_add_bench(archive_day_bench archive_day_bench.cpp)
target_link_libraries(archive_day_bench PRIVATE olvo_service)
