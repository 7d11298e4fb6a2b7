--[[
pelmix for Rspamd: asks pelmixd about each message and adds its verdict as one more symbol.

The raw message goes once to pelmixd's POST /v1/mail over Rspamd's asynchronous HTTP client,
asking to keep the connection for the next task (Rspamd 3.4 keeps it when the answer says
"Connection: keep-alive"). The answer is trusted only as far as it
parses: a phishing verdict needs a 200 answer whose JSON has "phishing": true and a weight
between 0 and 1; anything else (no daemon, a timeout, another status, an answer that is not
such JSON or is larger than max_answer) is PELMIX_FAIL, logged, with score 0, so a broken
daemon never counts as evidence either way.

Symbols:
  PELMIX_PHISHING  score × (0.75 + 0.25 × weight); options: the organisation imitated (when
                   pelmix names one), then the reasons when the answer carries any
  PELMIX_CLEAN     0, pelmix judged the message clean
  PELMIX_FAIL      0, no verdict: its option says why (the log has the details)
]]

local N = 'pelmix'

local rspamd_http = require "rspamd_http"
local rspamd_logger = require "rspamd_logger"
local lua_util = require "lua_util"
local ucl = require "ucl"

local settings = {
  url = 'http://127.0.0.1:8639/v1/mail',
  timeout = 5.0, -- seconds for the whole exchange with pelmixd
  max_size = 16 * 1024 * 1024, -- larger messages are not sent (pelmixd's default max-body)
  max_answer = 64 * 1024, -- a real answer is a few hundred bytes
  level = nil, -- 1, 2 or 3; nil leaves pelmixd's own level
  explain = false, -- ask for reasons (?explain=1); used only by a pelmixd that sends them
  score = 8.0, -- PELMIX_PHISHING at weight 1; 6.0 at weight 0, Rspamd's add_header score
  symbol_phishing = 'PELMIX_PHISHING',
  symbol_clean = 'PELMIX_CLEAN',
  symbol_fail = 'PELMIX_FAIL',
}

-- The share of the score a phishing verdict gets at weight 0; the rest grows with the weight.
local kFloor = 0.75
-- Bounds on what the answer may put into symbol options.
local kMaxTarget = 256
local kMaxReasons = 8
local kMaxReason = 128

-- Printable text for a symbol option: control bytes become '?', and the text is cut at a
-- UTF-8 character boundary.
local function option_text(s, limit)
  s = s:gsub('%c', '?')
  if #s > limit then
    local cut = limit
    -- Step back over continuation bytes so no character is cut in two.
    while cut > 0 and s:byte(cut + 1) and s:byte(cut + 1) >= 0x80 and s:byte(cut + 1) < 0xC0 do
      cut = cut - 1
    end
    s = s:sub(1, cut)
  end
  return s
end

local function fail(task, option, fmt, ...)
  rspamd_logger.errx(task, '%s: no verdict (%s): ' .. fmt, N, option, ...)
  task:insert_result(settings.symbol_fail, 1.0, option)
end

-- The verdict in pelmixd's answer, or nil and why not.
local function parse_answer(body)
  local parser = ucl.parser()
  local ok, err = parser:parse_text(body)
  if not ok then
    return nil, 'not JSON: ' .. tostring(err)
  end
  local obj = parser:get_object()
  if type(obj) ~= 'table' then
    return nil, 'not a JSON object'
  end
  if type(obj.phishing) ~= 'boolean' then
    return nil, 'no boolean "phishing"'
  end
  local weight = obj.weight
  -- (weight ~= weight) is NaN.
  if type(weight) ~= 'number' or weight ~= weight or weight < 0 or weight > 1 then
    return nil, 'no "weight" between 0 and 1'
  end
  local target = obj.target
  if target ~= nil and type(target) ~= 'string' then
    return nil, '"target" is not a string'
  end
  local verdict = {
    phishing = obj.phishing,
    weight = weight,
    -- The organisation is the first of the target's annotations (joined by '|').
    organisation = option_text((target or ''):match('^[^|]*'), kMaxTarget),
    reasons = {},
  }
  if type(obj.reasons) == 'table' then
    for _, r in ipairs(obj.reasons) do
      if #verdict.reasons >= kMaxReasons then break end
      -- pelmixd names each reason's feature in an object; a plain string is taken too.
      if type(r) == 'table' then r = r.feature end
      if type(r) == 'string' and r ~= '' then
        table.insert(verdict.reasons, option_text(r, kMaxReason))
      end
    end
  end
  return verdict
end

local function request_url()
  local query = {}
  if settings.level then
    table.insert(query, 'level=' .. tostring(settings.level))
  end
  if settings.explain then
    table.insert(query, 'explain=1')
  end
  if #query == 0 then
    return settings.url
  end
  local sep = settings.url:find('?', 1, true) and '&' or '?'
  return settings.url .. sep .. table.concat(query, '&')
end

local function check_pelmix(task)
  local content = task:get_content()
  local size = content and #content or 0
  if size == 0 then
    return fail(task, 'empty', 'the message is empty')
  end
  if size > settings.max_size then
    return fail(task, 'too large', 'the message has %s bytes, over max_size %s: not sent',
        size, settings.max_size)
  end

  local url = request_url()
  local function callback(err, code, body)
    if err then
      local option = tostring(err):lower():find('timeout', 1, true) and 'timeout' or 'io error'
      return fail(task, option, '%s: %s', url, err)
    end
    if code ~= 200 then
      return fail(task, 'status ' .. tostring(code), '%s answered %s: %s', url, code,
          option_text(tostring(body or ''), 200))
    end
    local verdict, why = parse_answer(tostring(body or ''))
    if not verdict then
      return fail(task, 'bad answer', '%s: %s', url, why)
    end
    if verdict.phishing then
      local options = {}
      if verdict.organisation ~= '' then
        table.insert(options, verdict.organisation)
      end
      for _, r in ipairs(verdict.reasons) do
        table.insert(options, r)
      end
      rspamd_logger.infox(task, '%s: phishing, weight %s, target "%s"', N, verdict.weight,
          verdict.organisation)
      task:insert_result(settings.symbol_phishing, kFloor + (1 - kFloor) * verdict.weight,
          options)
    else
      lua_util.debugm(N, task, 'clean, weight %s', verdict.weight)
      task:insert_result(settings.symbol_clean, 1.0)
    end
  end

  local ok = rspamd_http.request({
    task = task,
    url = url,
    method = 'POST',
    body = content,
    mime_type = 'message/rfc822',
    timeout = settings.timeout,
    max_size = settings.max_answer,
    keepalive = true,
    callback = callback,
  })
  if not ok then
    fail(task, 'io error', 'cannot send the request to %s', url)
  end
end

local opts = rspamd_config:get_all_opt(N)
if not opts then
  rspamd_logger.infox(rspamd_config, '%s: no "pelmix" section in the configuration, disabled', N)
  lua_util.disable_module(N, 'config')
  return
end

settings = lua_util.override_defaults(settings, opts)
if type(settings.timeout) == 'string' then
  settings.timeout = lua_util.parse_time_interval(settings.timeout)
end
settings.timeout = tonumber(settings.timeout)
settings.max_size = tonumber(settings.max_size)
settings.max_answer = tonumber(settings.max_answer)
settings.score = tonumber(settings.score)
if settings.level ~= nil then settings.level = tonumber(settings.level) end

local bad
if not settings.timeout or settings.timeout <= 0 then
  bad = 'timeout must be a positive number of seconds'
elseif not settings.max_size or settings.max_size < 1 then
  bad = 'max_size must be a positive number of bytes'
elseif not settings.max_answer or settings.max_answer < 256 then
  bad = 'max_answer must be at least 256 bytes'
elseif not settings.score then
  bad = 'score must be a number'
elseif settings.level ~= nil and not (settings.level == 1 or settings.level == 2 or
    settings.level == 3) then
  bad = 'level must be 1, 2 or 3'
elseif type(settings.url) ~= 'string' or not settings.url:match('^https?://') then
  bad = 'url must be an http:// or https:// address'
end
if bad then
  rspamd_logger.errx(rspamd_config, '%s: %s; disabled', N, bad)
  lua_util.disable_module(N, 'config')
  return
end

local id = rspamd_config:register_symbol({
  name = 'PELMIX_CHECK',
  type = 'callback',
  callback = check_pelmix,
  group = N,
})
for _, sym in ipairs({ settings.symbol_phishing, settings.symbol_clean, settings.symbol_fail }) do
  rspamd_config:register_symbol({ name = sym, type = 'virtual', parent = id, group = N })
end
rspamd_config:set_metric_symbol({
  name = settings.symbol_phishing,
  score = settings.score,
  group = N,
  description = 'pelmix judged the message phishing (option: the organisation imitated)',
  one_shot = true,
})
rspamd_config:set_metric_symbol({
  name = settings.symbol_clean,
  score = 0.0,
  group = N,
  description = 'pelmix judged the message clean',
  one_shot = true,
})
rspamd_config:set_metric_symbol({
  name = settings.symbol_fail,
  score = 0.0,
  group = N,
  description = 'pelmix gave no verdict (daemon unreachable, slow, or a bad answer)',
  one_shot = true,
})
rspamd_logger.infox(rspamd_config, '%s: asking %s (timeout %s s, max_size %s)', N,
    settings.url, settings.timeout, settings.max_size)
