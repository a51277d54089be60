#!/usr/bin/env bash
# Builds the release programs and shows what each tool answers, driving the servers through
# mcp-call exactly as a host would: handshake, then one tool call each. Installs the Debian
# packages that building the programs needs when they are missing, and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages scripts/packages/programs.txt
build_preset release

bin=build/release/bin
mcp_call=$bin/mcp-call
prose_auditor=$bin/prose-auditor
learning_pacer=$bin/learning-pacer

bold="" plain=""
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi
step() { printf '\n%s== %s%s\n$ %s\n' "$bold" "$1" "$plain" "${*:2}"; }

step "prose-auditor offers two tools" \
  mcp-call prose-auditor --list
"$mcp_call" "$prose_auditor" --list

step "inspect_markdown counts lines, characters, headings, tasks, open tasks and heading issues" \
  mcp-call prose-auditor inspect_markdown text=@examples/sample-note.md
"$mcp_call" "$prose_auditor" inspect_markdown text=@examples/sample-note.md

step "selection_report tells how many open tasks the editor selection holds" \
  mcp-call prose-auditor selection_report _quillfen.selection=@examples/sample-selection.md
"$mcp_call" "$prose_auditor" selection_report _quillfen.selection=@examples/sample-selection.md

step "learning-pacer builds a study sprint skeleton: phases by day, minutes by share" \
  mcp-call learning-pacer build_sprint topic=线性代数 days=4 daily_minutes=45 confidence=2 weak_points=特征值
"$mcp_call" "$learning_pacer" build_sprint topic=线性代数 days=4 daily_minutes=45 confidence=2 weak_points=特征值

step "arguments outside the allowed ranges get the tool's error result" \
  mcp-call learning-pacer build_sprint topic=线性代数 days=45 daily_minutes=45 confidence=2
"$mcp_call" "$learning_pacer" build_sprint topic=线性代数 days=45 daily_minutes=45 confidence=2 || \
  echo "(mcp-call exit status $?: the tool reported an error)"
