# Movies made through qelcall, read back by three readers that are not ours: swf-parser (every
# tag), yaswfp (the shapes bit by bit) and ffmpeg (the JPEG bitmap, pixel for pixel); and a test
# movie of swfmovie whose stage is filled, read by swf-parser.
#   cmake -DQELCALL=... -DTESTIMAGE=... -DSWFMOVIE=... -DNODE=... -DSWF_PARSER=<lib/index.mjs> -DPYTHON=...
#         -DFFMPEG=... -DSOURCE=<this folder> -DWORK=<folder> -DARTEFACTS=<folder> -P swf_readers.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../support/qelcall.cmake)
set(QELCALL_TIMEOUT 60)
if(NOT EXISTS "${SWF_PARSER}")
  message(FATAL_ERROR "swf-parser is missing: npm install --prefix <build>/npm swf-parser@0.14.1 (scripts/test.sh does)")
endif()
set(W ${WORK})
file(REMOVE_RECURSE ${W})
file(MAKE_DIRECTORY ${W} ${ARTEFACTS})
foreach(fixture "pattern;one.jpg;640;480" "quadrants;b.jpg" "palette;t.png")
  list(GET fixture 0 kind)
  list(GET fixture 1 name)
  set(size "")
  list(LENGTH fixture length)
  if(length GREATER 2)
    list(SUBLIST fixture 2 -1 size)
  endif()
  execute_process(COMMAND ${TESTIMAGE} ${kind} ${W}/${name} ${size} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "testimage ${kind} failed")
  endif()
endforeach()

set(input "[\"qel.Image.create\"]
[\"qel.Image.jpgToSwf\", 0, \"${W}/one.jpg\"]
[\"qel.Image.pngToSwfTransparent\", 0, \"${W}/t.png\"]
[\"qel.Image.jpgToSwfSlideShow\", 0, 12, \"${W}/one.jpg|${W}/b.jpg\", \"3|2\", \"${W}/show.swf\", 100, 80]
[\"qel.Image.jpgToSwfSlideShow\", 0, 12, \"\", \"\", \"${W}/empty.swf\", 100, 100]")
qelcall_check("${input}" "reply 0\nreply 0\nreply 0\nreply 0\nreply 0\n" --quiet 50)

# Each movie's file-length field is its size.
foreach(movie one.swf t.swf show.swf empty.swf)
  file(SIZE ${W}/${movie} size)
  file(READ ${W}/${movie} field OFFSET 4 LIMIT 4 HEX)
  string(SUBSTRING "${field}" 6 2 b3)
  string(SUBSTRING "${field}" 4 2 b2)
  string(SUBSTRING "${field}" 2 2 b1)
  string(SUBSTRING "${field}" 0 2 b0)
  math(EXPR length "0x${b3}${b2}${b1}${b0}")
  if(NOT length EQUAL size)
    message(FATAL_ERROR "${movie}: length field ${length}, file size ${size}")
  endif()
endforeach()

function(expect_output what expected_file)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE got ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  file(READ ${SOURCE}/expected/${expected_file} want)
  if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
    message(FATAL_ERROR "${what} (${rc}) gave\n${got}${err}\nexpected\n${want}")
  endif()
endfunction()

# swf-parser: every tag's fields.
expect_output("swf-parser on one.swf" one.swf.txt ${NODE} ${SOURCE}/swfcheck.mjs ${SWF_PARSER} ${W}/one.swf ${W}/one.jpg)
expect_output("swf-parser on t.swf" t.swf.txt ${NODE} ${SOURCE}/swfcheck.mjs ${SWF_PARSER} ${W}/t.swf)
expect_output("swf-parser on show.swf" show.swf.txt ${NODE} ${SOURCE}/swfcheck.mjs ${SWF_PARSER} ${W}/show.swf ${W}/one.jpg ${W}/b.jpg)
expect_output("swf-parser on empty.swf" empty.swf.txt ${NODE} ${SOURCE}/swfcheck.mjs ${SWF_PARSER} ${W}/empty.swf)
execute_process(COMMAND ${SWFMOVIE} --version 10 --size 200x150 --rate 30 --bg 336699 --fill --text handshake -o ${W}/fill.swf
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "swfmovie --fill failed")
endif()
expect_output("swf-parser on swfmovie's filled stage" fill.swf.txt ${NODE} ${SOURCE}/swfcheck.mjs ${SWF_PARSER} ${W}/fill.swf)
# yaswfp: the shapes' bit fields.
expect_output("yaswfp on one.swf" one.shape.txt ${PYTHON} ${SOURCE}/swfshape.py ${W}/one.swf)
expect_output("yaswfp on show.swf" show.shape.txt ${PYTHON} ${SOURCE}/swfshape.py ${W}/show.swf)

# ffmpeg decodes the movie's bitmap exactly as it decodes the source JPEG: the bytes are verbatim.
foreach(pair "one.swf;movie.rgb" "one.jpg;source.rgb")
  list(GET pair 0 from)
  list(GET pair 1 to)
  execute_process(COMMAND ${FFMPEG} -v error -i ${W}/${from} -frames:v 1 -f rawvideo -pix_fmt rgb24 -y ${W}/${to}
                  RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not decode ${from}")
  endif()
endforeach()
file(SIZE ${W}/movie.rgb size)
file(SHA256 ${W}/movie.rgb movie)
file(SHA256 ${W}/source.rgb source)
if(NOT size EQUAL 921600 OR NOT movie STREQUAL source)
  message(FATAL_ERROR "ffmpeg's decode of the movie's bitmap (${size} bytes) differs from the source JPEG's")
endif()
execute_process(COMMAND ${FFMPEG} -v error -i ${W}/one.swf -frames:v 1 -y ${ARTEFACTS}/one-swf-bitmap.png TIMEOUT 60)
file(REMOVE_RECURSE ${W})
