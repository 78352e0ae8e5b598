# shellcheck shell=bash
# The suite's campaigns, for the bench scripts: sourced with `suite` (the
# list), `suite_dir` (its folder), `only` (a regular expression, or empty),
# `gen` (spotplan-gen), `work` (a scratch folder) and `jobs` set. Leaves
# `names`, `kinds` and `args` (one entry per campaign) and every campaign's
# inputs in $work/NAME/base, with $work/NAME/meta (family or "shipped",
# size, channels without a plan) and, for a shipped campaign with a peer,
# $work/NAME/peer_res.txt.
# ---- the suite's lines -----------------------------------------------------
# Generated: NAME FAMILY CxSxDxK SEED
# Shipped:   NAME FOLDER [size=CxSxDxK] [infeasible=TV,TV...]
names=() kinds=() args=()
while read -r name what rest; do
  [ -n "$name" ] && [ "${name:0:1}" != "#" ] || continue
  if [ -n "$only" ] && ! [[ "$name $what" =~ $only ]]; then continue; fi
  names+=("$name"); kinds+=("$what"); args+=("$rest")
done <"$suite"
[ ${#names[@]} -gt 0 ] || { echo "no suite line matches" >&2; exit 2; }

# ---- campaigns, generated N at once ------------------------------------------
prepare() {  # index
  local n=$1 name=${names[$1]} what=${kinds[$1]} dir=$work/${names[$1]}
  local -a rest
  read -r -a rest <<<"${args[$n]}"
  mkdir -p "$dir/base"
  : >"$dir/meta"
  if [[ $what == */* ]]; then
    local src=$suite_dir/$what
    for f in config.json brief.xlsx buying_conditions.xlsx plan.xlsx; do cp "$src/$f" "$dir/base/$f"; done
    [ -r "$src/peer/res.txt" ] && cp "$src/peer/res.txt" "$dir/peer_res.txt"
    local size=- infeasible=-
    for kv in "${rest[@]}"; do
      case $kv in size=*) size=${kv#size=} ;; infeasible=*) infeasible=${kv#infeasible=} ;; esac
    done
    printf 'shipped\t%s\t%s\n' "$size" "$infeasible" >"$dir/meta"
  else
    local size=${rest[0]:-} seed=${rest[1]:-1}
    IFS=x read -r c s d k <<<"$size"
    if ! "$gen" --family "$what" --channels "$c" --shows "$s" --days "$d" --spots "$k" --seed "$seed" \
           --out "$dir/base" >"$dir/gen.txt" 2>&1; then
      echo "generating $name failed:" >&2; cat "$dir/gen.txt" >&2; return 1
    fi
    printf '%s\t%s\t-\n' "$what" "$size" >"$dir/meta"
  fi
}
echo "suite: $suite (${#names[@]} campaigns); cores: $(nproc); generating $jobs at once"
failed=0
for n in "${!names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
  prepare "$n" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
[ "$failed" = 0 ] || { echo "a campaign could not be prepared" >&2; exit 1; }
