#!/usr/bin/env bash
# The client's outside world on this machine, on loopback: an S3 test server
# (s3rver) as the object storage and the render service stand-in wired to it,
# plus a client configuration that points every service address at them.
#
#   scripts/local-stack.sh start    set up (unless VTL_STACK_NO_BUILD=1), start both, print the environment
#                                   (eval "$(scripts/local-stack.sh start)" exports it)
#   scripts/local-stack.sh stop     end both
#   scripts/local-stack.sh env      print the environment of the running stack (eval-able)
#   scripts/local-stack.sh status   tell which parts run
#
# Settings, from the environment:
#   VTL_STACK_DIR         state folder (default: $TMPDIR/vantrel-local-stack-<uid>)
#   VTL_BUILD_DIR         build folder with bin/render_service_standin (default: build)
#   VTL_STACK_NO_BUILD=1  skip scripts/setup-deps.sh and the build
#   VTL_STACK_FIXED_PORTS=1  the service's own ports (48750, 8070, 8089, 8081, 12000, 80;
#                         80 needs root) instead of free ones
#   VTL_STACK_STEP_MS     pace of the render simulation in ms (default 2000)
#   VTL_STACK_POLL_SECONDS  poll interval the stand-in names (default 5)
#   VTL_STACK_ADVERTS     JSON array of the adverts the service hands out
#                         ([{"imgUrl", "goUrl"}]; default: the stand-in's own)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

STACK_DIR=${VTL_STACK_DIR:-${TMPDIR:-/tmp}/vantrel-local-stack-$(id -u)}
BUILD_DIR=${VTL_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
STANDIN=$BUILD_DIR/bin/render_service_standin
S3RVER=$ROOT/node_modules/.bin/s3rver
ENV_FILE=$STACK_DIR/stack.env
UPLOAD_BUCKET=vantrel-upload
RESULT_BUCKET=vantrel-result
LOG_BUCKET=vantrel-client-log

die() {
  echo "local-stack: $*" >&2
  exit 1
}

running() {
  local pidfile=$STACK_DIR/$1.pid
  [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

# Waits up to $2 seconds for the file $1 to hold a line matching $3.
wait_for() {
  local file=$1 seconds=$2 pattern=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    if [ -f "$file" ] && grep -qE "$pattern" "$file"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# A number from the stand-in's flat JSON ready line.
ready_port() {
  sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" "$STACK_DIR/standin.ready.json"
}

stop_part() {
  local name=$1 pidfile=$STACK_DIR/$1.pid pid i
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
    echo "local-stack: $name stopped"
  fi
  rm -f "$pidfile"
}

# The project's own build, so that the configuration and the compiler cache
# are the same as everywhere else. Its output goes to stderr: stdout carries
# only the environment, for eval.
build() {
  [ "${VTL_STACK_NO_BUILD:-0}" = 1 ] && return 0
  scripts/setup-deps.sh
  VTL_BUILD_DIR=$BUILD_DIR scripts/build.sh
}

start_s3rver() {
  local port=0
  [ "${VTL_STACK_FIXED_PORTS:-0}" = 1 ] && port=4568
  [ -x "$S3RVER" ] || die "$S3RVER is missing; run scripts/setup-deps.sh"
  mkdir -p "$STACK_DIR/s3"
  : >"$STACK_DIR/s3rver.log"
  nohup "$S3RVER" -p "$port" -a 127.0.0.1 -d "$STACK_DIR/s3" --silent \
    --configure-bucket "$UPLOAD_BUCKET" --configure-bucket "$RESULT_BUCKET" --configure-bucket "$LOG_BUCKET" \
    >"$STACK_DIR/s3rver.log" 2>&1 </dev/null &
  echo $! >"$STACK_DIR/s3rver.pid"
  wait_for "$STACK_DIR/s3rver.log" 30 'listening on 127\.0\.0\.1:[0-9]+' ||
    die "s3rver did not start: $(cat "$STACK_DIR/s3rver.log")"
  S3_PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$STACK_DIR/s3rver.log" | head -n 1)
}

start_standin() {
  local ports='{"business":0,"file":0,"uploadConfig":0,"mail":0,"luckyDraw":0,"web":0}'
  [ "${VTL_STACK_FIXED_PORTS:-0}" = 1 ] &&
    ports='{"business":48750,"file":8070,"uploadConfig":8089,"mail":8081,"luckyDraw":12000,"web":80}'
  [ -x "$STANDIN" ] || die "$STANDIN is missing; build it first"
  local adverts=
  [ -n "${VTL_STACK_ADVERTS:-}" ] && adverts="\"adverts\": $VTL_STACK_ADVERTS,"
  mkdir -p "$STACK_DIR/files"
  cat >"$STACK_DIR/standin.json" <<EOF
{
  "host": "127.0.0.1",
  "ports": $ports,
  "storage": {
    "endpoint": "http://127.0.0.1:$S3_PORT",
    "region": "us-east-1",
    "uploadBucket": "$UPLOAD_BUCKET",
    "resultBucket": "$RESULT_BUCKET",
    "accessKeyId": "S3RVER",
    "accessKeySecret": "S3RVER",
    "verifyUpload": true
  },
  "render": {"stepMs": ${VTL_STACK_STEP_MS:-2000}, "pollSeconds": ${VTL_STACK_POLL_SECONDS:-5}},
  $adverts
  "filesDir": "$STACK_DIR/files",
  "record": "$STACK_DIR/record.jsonl",
  "readyFile": "$STACK_DIR/standin.ready.json"
}
EOF
  rm -f "$STACK_DIR/standin.ready.json"
  nohup "$STANDIN" --config "$STACK_DIR/standin.json" >"$STACK_DIR/standin.log" 2>&1 </dev/null &
  echo $! >"$STACK_DIR/standin.pid"
  wait_for "$STACK_DIR/standin.ready.json" 30 '"web":[0-9]+' ||
    die "the render service stand-in did not start: $(cat "$STACK_DIR/standin.log")"
}

write_client_config() {
  local web bs fs
  web=$(ready_port web)
  bs=$(ready_port business)
  fs=$(ready_port file)
  cat >"$STACK_DIR/service.ini" <<EOF
[service]
web_host=127.0.0.1
web_scheme=http
discovery_url_1="http://127.0.0.1:$web/service/addr.json"
discovery_url_2="http://127.0.0.1:$web/service/addr.json"
business_port=$bs
file_port=$fs
lucky_draw_port=$(ready_port luckyDraw)
upload_config_port=$(ready_port uploadConfig)
mail_port=$(ready_port mail)
web_port=$web
walkthrough_host="127.0.0.1:$web"
log_oss_access_key_id=S3RVER
log_oss_access_key_secret=S3RVER
log_oss_bucket=$LOG_BUCKET
log_oss_endpoint="http://127.0.0.1:$S3_PORT"
log_oss_region=us-east-1
update_base_url="http://127.0.0.1:$web"
EOF
  cat >"$ENV_FILE" <<EOF
export VTL_SERVICE_CONFIG='$STACK_DIR/service.ini'
export VTL_STACK_DIR='$STACK_DIR'
export VTL_STACK_S3_ENDPOINT='http://127.0.0.1:$S3_PORT'
export VTL_STACK_UPLOAD_BUCKET='$UPLOAD_BUCKET'
export VTL_STACK_RESULT_BUCKET='$RESULT_BUCKET'
export VTL_STACK_LOG_BUCKET='$LOG_BUCKET'
export VTL_STACK_BUSINESS='127.0.0.1:$bs'
export VTL_STACK_FILE='127.0.0.1:$fs'
export VTL_STACK_WEB='http://127.0.0.1:$web'
export VTL_STACK_READY='$STACK_DIR/standin.ready.json'
export VTL_STACK_RECORD='$STACK_DIR/record.jsonl'
EOF
}

case "${1:-}" in
start)
  if running s3rver || running standin; then
    echo "local-stack: already running in $STACK_DIR" >&2
    cat "$ENV_FILE"
    exit 0
  fi
  build >&2
  mkdir -p "$STACK_DIR"
  trap 'stop_part standin; stop_part s3rver' EXIT
  start_s3rver
  start_standin
  write_client_config
  trap - EXIT
  cat "$ENV_FILE"
  ;;
stop)
  stop_part standin
  stop_part s3rver
  ;;
env)
  { running standin && [ -f "$ENV_FILE" ]; } || die "not running (scripts/local-stack.sh start)"
  cat "$ENV_FILE"
  ;;
status)
  for part in s3rver standin; do
    if running "$part"; then echo "$part: running (pid $(cat "$STACK_DIR/$part.pid"))"; else echo "$part: stopped"; fi
  done
  ;;
*)
  echo "usage: $0 start|stop|env|status" >&2
  exit 2
  ;;
esac
