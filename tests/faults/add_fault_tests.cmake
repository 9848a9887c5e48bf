# Read by CTest: one test per line of the list fault_tests writes after each
# build ("simulatorFaults:short simulator burst", "deviceGoneWhileLogging"),
# each with a runtime and settings folder of its own. The variables come from
# fault_tests_include.cmake in the build folder.
if(NOT EXISTS "${ZTV_FAULT_SCENARIO_LIST}")
  # Not built yet: one test that fails and says so.
  add_test(Fault.NOT_BUILT Fault.NOT_BUILT)
  return()
endif()

# add_fault_test(NAME SCENARIO EXCHANGE LINE): SCENARIO run as the test NAME,
# with ZTV_FAULTS_EXCHANGE and ZTV_FAULTS_LINE set when given.
function(add_fault_test name scenario exchange line)
  string(REPLACE ":" "_" dir "${name}")
  set(env ${ZTV_FAULT_TEST_ENV})
  if(exchange)
    list(APPEND env "ZTV_FAULTS_EXCHANGE=${exchange}" "ZTV_FAULTS_LINE=${line}")
  endif()
  list(APPEND env "XDG_RUNTIME_DIR=${ZTV_FAULT_WORK_DIR}/runtime-${dir}"
                  "XDG_CONFIG_HOME=${ZTV_FAULT_WORK_DIR}/config-${dir}"
                  "XDG_DATA_HOME=${ZTV_FAULT_WORK_DIR}/data-${dir}")
  add_test(${name} "${ZTV_FAULT_PROGRAM}" "${scenario}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS faults ENVIRONMENT "${env}")
endfunction()

file(STRINGS "${ZTV_FAULT_SCENARIO_LIST}" ztv_fault_lines)
foreach(line IN LISTS ztv_fault_lines)
  string(REPLACE " " ";" words "${line}")
  list(POP_FRONT words scenario)
  add_fault_test(Fault.${scenario} ${scenario} "" "")
  # (CTest reads this with the old policies: no IN_LIST.)
  list(FIND words simulator simulator)
  list(FIND words burst burst)
  if(simulator LESS 0)
    continue()
  endif()
  add_fault_test(FaultFast.${scenario} ${scenario} fast "")
  add_fault_test(FaultFastSlowLine.${scenario} ${scenario} fast "${ZTV_SLOW_LINE}")
  add_fault_test(FaultFastUsbLine.${scenario} ${scenario} fast "${ZTV_USB_LINE}")
  add_fault_test(FaultFastUsb32Line.${scenario} ${scenario} fast "${ZTV_USB32_LINE}")
  add_fault_test(FaultFastSplitLine.${scenario} ${scenario} fast "${ZTV_SPLIT_LINE}")
  if(burst GREATER_EQUAL 0)
    add_fault_test(FaultSlowLine.${scenario} ${scenario} normal "${ZTV_SLOW_LINE}")
    add_fault_test(FaultUsbLine.${scenario} ${scenario} normal "${ZTV_USB_LINE}")
    add_fault_test(FaultUsb32Line.${scenario} ${scenario} normal "${ZTV_USB32_LINE}")
    add_fault_test(FaultSplitLine.${scenario} ${scenario} normal "${ZTV_SPLIT_LINE}")
  endif()
endforeach()
