# Coding problems and screenshots: the catalogue's solutions run in python3 against their examples,
# the matcher on paraphrased statements, and screenshots of coding sites (rendered with Chromium at
# test time) read through a real torvel-service.
add_executable(torvel_coding_tests coding_catalogue_test.cpp)
target_link_libraries(torvel_coding_tests PRIVATE torvel_hearing_media)
add_test(NAME service.coding COMMAND torvel_coding_tests)
set_tests_properties(service.coding PROPERTIES TIMEOUT 300)

add_library(torvel_screen_pages STATIC screen_pages.cpp)
target_link_libraries(torvel_screen_pages PUBLIC torvel_hearing_media)
target_include_directories(torvel_screen_pages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(torvel_screen_pages PUBLIC
  TORVEL_SCREEN_PROBLEMS="${PROJECT_SOURCE_DIR}/bench/screens/problems")

add_executable(torvel_screens_tests screens_test.cpp)
target_link_libraries(torvel_screens_tests PRIVATE torvel_screen_pages)
# OCR needs the limit the service sets for itself (see ensure_omp_thread_limit in main.cpp).
add_test(NAME service.screens COMMAND torvel_screens_tests)
set_tests_properties(service.screens PROPERTIES TIMEOUT 600 ENVIRONMENT "OMP_THREAD_LIMIT=1")

# The figures of bench/screens (not a test: run bench/screens/run.sh).
add_executable(torvel_screens_bench ${PROJECT_SOURCE_DIR}/bench/screens/screens_bench.cpp)
target_link_libraries(torvel_screens_bench PRIVATE torvel_screen_pages)
