-- Moderation from the command line: a suspended member's login is refused. Each suspension or other
-- action is an event that every instance reads to end the member's sessions (a file has no
-- notifications between processes), and a line of the audit log.
ALTER TABLE members ADD COLUMN suspended INTEGER NOT NULL DEFAULT 0;
CREATE TABLE moderation_events (id INTEGER PRIMARY KEY AUTOINCREMENT, member_id BIGINT NOT NULL,
    happened_at BIGINT NOT NULL);
CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, happened_at TEXT NOT NULL, who TEXT NOT NULL,
    action TEXT NOT NULL, target TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '');
