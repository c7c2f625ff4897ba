# Writes a header holding one script as a C++ string constant, for code that
# links nothing that carries the embedded files (the web-process extension).
# Usage: cmake -DINPUT=script.js -DOUTPUT=header.hpp -DNAME=kConstant -P js_literal.cmake
file(READ "${INPUT}" script)
string(FIND "${script}" ")js\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds the literal's end marker )js\"")
endif()
file(WRITE "${OUTPUT}.tmp"
     "// Written at build time from ${INPUT}.\n#pragma once\n\ninline constexpr const char ${NAME}[] = R\"js(${script})js\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
