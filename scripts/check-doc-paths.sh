#!/usr/bin/env bash
# Checks that every file the README and docs/ name in backticks is in the repository (what git
# tracks, so that the check holds the same in a fresh clone and in a worked-in tree), so that a
# file moved or deleted does not leave the documentation pointing at nothing. A name with a
# folder (`scripts/test.sh`, `frame/platform.h`) is looked up from the top folder and from the
# plugins' folder; a bare source name (`word_bytes.h`) must be some tracked file's name; and
# `name.{h,cc}` names each of its files. Left alone: names with a placeholder (`<server>`, `*`),
# absolute paths, build output, what npm installs (`node_modules/`), npm and image names, and
# the MCP methods the docs quote.
set -euo pipefail
cd "$(dirname "$0")/.."
plugins=backend/extensions/community/plugins
readonly kMethods=" tools/list tools/call notifications/initialized server/discover "

tracked=$(git ls-files 2>/dev/null || find . -path ./build -prune -o -type f -print | sed 's|^\./||')
tops=" $(cut -d/ -f1 <<<"$tracked" | sort -u | tr '\n' ' ') $(ls "$plugins" | tr '\n' ' ') "
names=$(sed 's|.*/||' <<<"$tracked" | sort -u)

# Whether PATH is a tracked file, or a folder that holds one.
tracked_path() {
  local path=${1%/}
  grep -qxF -e "$path" <<<"$tracked" ||
    awk -v folder="$path/" 'index($0, folder) == 1 { found = 1; exit } END { exit !found }' <<<"$tracked"
}

missing=0
for doc in README.md docs/*.md; do
  while IFS=: read -r line span; do
    span=${span//\`/}
    case "$span" in
      *'<'* | *'*'* | *=* | /* | '~'* | @* | build/* | */node_modules/* | *://* | *' '*) continue ;;
    esac
    [[ "$kMethods" == *" $span "* ]] && continue
    # One group of alternatives, `name.{h,cc}`, names each of its files.
    paths=("$span")
    if [[ "$span" =~ ^([^{}]*)\{([^{}]*)\}([^{}]*)$ ]]; then
      paths=()
      IFS=, read -ra alternatives <<<"${BASH_REMATCH[2]}"
      for alternative in "${alternatives[@]}"; do
        paths+=("${BASH_REMATCH[1]}$alternative${BASH_REMATCH[3]}")
      done
    fi
    for path in "${paths[@]}"; do
      if [[ "$path" == */* ]]; then
        [[ "$tops" == *" ${path%%/*} "* ]] || continue
        tracked_path "$path" || tracked_path "$plugins/$path" && continue
      else
        [[ "$path" =~ \.(cc|h|inc|sh|mjs|js|py|cmake|md)$ ]] || continue
        grep -qxF "$path" <<<"$names" && continue
      fi
      echo "$doc:$line: \`$path\` is not in the repository"
      missing=$((missing + 1))
    done
  done < <(grep -noE '`[^`]+`' "$doc")
done
((missing == 0)) || exit 1
echo "every file named in README.md and docs/ is in the repository"
