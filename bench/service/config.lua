-- wrk script: a bounded run of PUT or GET on one project's configuration.
-- Arguments after "--": METHOD TOKEN PATH REQUESTS_PER_THREAD CONNECTIONS [BODY_FILE_A BODY_FILE_B]
-- PUT alternates two bodies, so every request replaces all 500 values, as a
-- client that re-encrypts on save does.

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

local function read(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("*a")
  file:close()
  return text
end

function init(args)
  method, token, path, limit = args[1], args[2], args[3], tonumber(args[4])
  connections = tonumber(args[5])
  bodies = {}
  if args[6] then bodies = { read(args[6]), read(args[7]) } end
  sent, done_count, failures = 0, 0, 0
  headers = { ["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json" }
end

function request()
  sent = sent + 1
  local body = nil
  if #bodies > 0 then body = bodies[(sent % 2) + 1] end
  return wrk.format(method, path, headers, body)
end

function response(status, response_headers, body)
  if status ~= 200 then failures = failures + 1 end
  done_count = done_count + 1
  if done_count >= limit then wrk.thread:stop() end
end

-- wrk waits out its whole duration even after every thread stopped, so the rate
-- comes from Little's law for a closed loop: connections / mean latency.
function done(summary, latency, requests)
  local failed = 0
  for _, thread in ipairs(threads) do failed = failed + thread:get("failures") end
  io.write(string.format("RESULT method=%s requests=%d failed=%d req_per_s=%.1f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
    threads[1]:get("method"), summary.requests, failed + summary.errors.status,
    threads[1]:get("connections") * 1e6 / latency.mean,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
