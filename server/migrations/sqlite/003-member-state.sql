-- What the instance keeps about members and connections, in the same form as on PostgreSQL, where
-- instances share it. Times are milliseconds since the epoch; a row past expires_at counts as gone
-- and is swept. One instance uses a file, so rows of another instance id are from an earlier run.
CREATE TABLE instances (id BIGINT PRIMARY KEY, name TEXT NOT NULL, started_at BIGINT NOT NULL);
-- A member online on an instance (online = 1), or lost there and free to be taken up from the same
-- address until it expires (online = 0).
CREATE TABLE presence (member_id BIGINT PRIMARY KEY REFERENCES members(id) ON DELETE CASCADE,
    instance_id BIGINT NOT NULL, peer TEXT NOT NULL, online INTEGER NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX presence_instance ON presence(instance_id, online);
CREATE INDEX presence_expiry ON presence(online, expires_at);
-- Names that a join wizard reserved: held by an instance for its connection, or left by a lost one.
CREATE TABLE name_reservations (member_id BIGINT PRIMARY KEY REFERENCES members(id) ON DELETE CASCADE,
    instance_id BIGINT NOT NULL, peer TEXT NOT NULL, held INTEGER NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX name_reservations_instance ON name_reservations(instance_id, held);
CREATE INDEX name_reservations_expiry ON name_reservations(held, expires_at);
-- The photo a main connection announced, waited for on the photo port.
CREATE TABLE upload_grants (id TEXT PRIMARY KEY, listing_id BIGINT NOT NULL REFERENCES listings(id) ON DELETE CASCADE,
    member_id BIGINT NOT NULL, slot INTEGER NOT NULL, name TEXT NOT NULL, peer TEXT NOT NULL,
    created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, UNIQUE (listing_id, slot));
CREATE INDEX upload_grants_member ON upload_grants(member_id, created_at);
CREATE INDEX upload_grants_expiry ON upload_grants(expires_at);
-- A right password given for a member whose e-mail address is not yet verified.
CREATE TABLE verify_grants (member_id BIGINT PRIMARY KEY REFERENCES members(id) ON DELETE CASCADE,
    peer TEXT NOT NULL, wrong_codes INTEGER NOT NULL DEFAULT 0, expires_at BIGINT NOT NULL);
CREATE INDEX verify_grants_expiry ON verify_grants(expires_at);
-- Failed logins per user name (kind 'name') and per address (kind 'address').
CREATE TABLE login_failures (kind TEXT NOT NULL, key TEXT NOT NULL, count INTEGER NOT NULL,
    not_before BIGINT NOT NULL, expires_at BIGINT NOT NULL, PRIMARY KEY (kind, key));
CREATE INDEX login_failures_expiry ON login_failures(expires_at);
-- Events counted against a quota in a window: mail sent, per address and in all, and the like.
CREATE TABLE quota_events (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,
    key TEXT NOT NULL, happened_at BIGINT NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX quota_events_key ON quota_events(kind, key, happened_at);
CREATE INDEX quota_events_expiry ON quota_events(expires_at);
