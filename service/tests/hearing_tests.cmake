# Hearing and seeing: the engines on real sound and pictures, and their routes over HTTP against a
# real torvel-service. Sound and pictures are made at test time (sox, espeak-ng, ffmpeg, ImageMagick,
# pocketsphinx-testdata).
add_library(torvel_hearing_media STATIC hearing_media.cpp)
target_link_libraries(torvel_hearing_media PUBLIC torvel_service_testkit)

add_executable(torvel_hearing_engine_tests hearing_engine_test.cpp)
target_link_libraries(torvel_hearing_engine_tests PRIVATE torvel_hearing_media)
target_include_directories(torvel_hearing_engine_tests SYSTEM PRIVATE ${POCKETSPHINX_EXISTING_INCLUDES})

add_executable(torvel_hearing_api_tests hearing_api_test.cpp)
target_link_libraries(torvel_hearing_api_tests PRIVATE torvel_hearing_media)

# OCR tests need the limit the service sets for itself (see ensure_omp_thread_limit in main.cpp).
add_test(NAME service.hearing.engine COMMAND torvel_hearing_engine_tests)
add_test(NAME service.hearing.api COMMAND torvel_hearing_api_tests)
set_tests_properties(service.hearing.engine service.hearing.api PROPERTIES TIMEOUT 600
                     ENVIRONMENT "OMP_THREAD_LIMIT=1")

# The figures of bench/hearing (not a test: run bench/hearing/run.sh).
add_executable(torvel_hearing_bench ${PROJECT_SOURCE_DIR}/bench/hearing/hearing_bench.cpp)
target_link_libraries(torvel_hearing_bench PRIVATE torvel_hearing_media)
target_include_directories(torvel_hearing_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The speech recognition and speaker split figures (run bench/hearing/run.sh speech|session|speakers).
add_executable(torvel_speech_bench ${PROJECT_SOURCE_DIR}/bench/hearing/speech_bench.cpp)
target_link_libraries(torvel_speech_bench PRIVATE torvel_hearing_media)
target_include_directories(torvel_speech_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

add_executable(torvel_hearing_speech_tests hearing_speech_test.cpp)
target_link_libraries(torvel_hearing_speech_tests PRIVATE torvel_hearing_media)
add_test(NAME service.hearing.speech COMMAND torvel_hearing_speech_tests)
set_tests_properties(service.hearing.speech PROPERTIES TIMEOUT 600)

# The figures of bench/documents (not a test: run bench/documents/run.sh).
add_executable(torvel_documents_bench ${PROJECT_SOURCE_DIR}/bench/documents/documents_bench.cpp)
target_link_libraries(torvel_documents_bench PRIVATE torvel_hearing_media)
target_include_directories(torvel_documents_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
