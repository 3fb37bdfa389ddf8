-- Never-verified names are freed oldest first when over their bound.
CREATE INDEX IF NOT EXISTS members_unverified ON members(verified, id);
