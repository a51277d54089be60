/*
 * Reads the arguments from a request line, checks them, and only then plans and renders, because
 * the arithmetic of plan_sprint relies on values within the ranges.
 */
#include "learning-pacer/sprint_tool.h"

#include "frame/tool_results.h"
#include "learning-pacer/sprint_plan.h"
#include "learning-pacer/sprint_request.h"

namespace learning_pacer {

std::string call_tool(std::string_view request_line) {
  const SprintRequest request = read_sprint_request(request_line);
  if (check_sprint_request(request) != SprintCheck::kAccepted)
    return std::string(kOutOfRangeResult);
  return render_sprint_result(request, plan_sprint(request));
}

}  // namespace learning_pacer
