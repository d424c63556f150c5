# The manual page gas.1, made by help2man from the program's own --help and --version, with the
# help of gas sweep as a section of its own. Run as a script: cmake -DGAS=... -DOUT=... -P.
execute_process(COMMAND ${GAS} sweep --help OUTPUT_VARIABLE sweep RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${GAS} sweep --help failed (${status})")
endif()
file(WRITE ${OUT}.h2m "[SWEEP]\n.nf\n${sweep}.fi\n")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
                        --name "the pressure of a hard-sphere gas, measured two ways"
                        --include ${OUT}.h2m --output ${OUT} ${GAS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed (${status})")
endif()
