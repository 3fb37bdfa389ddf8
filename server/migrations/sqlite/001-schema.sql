-- The first schema. IF NOT EXISTS: databases made before migrations were counted already hold it.
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS countries (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS provinces (id INTEGER PRIMARY KEY, country_id INTEGER NOT NULL REFERENCES countries(id),
    code TEXT NOT NULL, name TEXT NOT NULL, UNIQUE (country_id, name));
CREATE INDEX IF NOT EXISTS provinces_code ON provinces(code);
CREATE TABLE IF NOT EXISTS cities (id INTEGER PRIMARY KEY, province_id INTEGER NOT NULL REFERENCES provinces(id),
    name TEXT NOT NULL, UNIQUE (province_id, name));
CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS subcategories (id INTEGER PRIMARY KEY, category_id INTEGER NOT NULL
    REFERENCES categories(id), name TEXT NOT NULL, spec1 TEXT NOT NULL, spec2 TEXT NOT NULL, spec3 TEXT NOT NULL,
    spec4 TEXT NOT NULL, spec5 TEXT NOT NULL, UNIQUE (category_id, name));
CREATE TABLE IF NOT EXISTS members (id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE, password BLOB,
    first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', country TEXT NOT NULL DEFAULT '',
    prov_state TEXT NOT NULL DEFAULT '', city_town TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '', located_in TEXT NOT NULL DEFAULT '', stored INTEGER NOT NULL DEFAULT 0,
    verified INTEGER NOT NULL DEFAULT 0, logged_in INTEGER NOT NULL DEFAULT 0, verify_code TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL, last_login_at TEXT);
CREATE TABLE IF NOT EXISTS listings (id INTEGER PRIMARY KEY AUTOINCREMENT, member_id INTEGER NOT NULL
    REFERENCES members(id) ON DELETE CASCADE, country TEXT NOT NULL, prov_state TEXT NOT NULL,
    city_town TEXT NOT NULL, category TEXT NOT NULL, sub_category TEXT NOT NULL, title TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '', price_method TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '',
    each_price TEXT NOT NULL DEFAULT '', memo TEXT NOT NULL DEFAULT '', spec1 TEXT NOT NULL DEFAULT '',
    spec2 TEXT NOT NULL DEFAULT '', spec3 TEXT NOT NULL DEFAULT '', spec4 TEXT NOT NULL DEFAULT '',
    spec5 TEXT NOT NULL DEFAULT '', disp_name INTEGER NOT NULL DEFAULT 0, allow_email INTEGER NOT NULL DEFAULT 0,
    disp_phone INTEGER NOT NULL DEFAULT 0, published INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,
    published_at TEXT, updated_at TEXT);
CREATE INDEX IF NOT EXISTS listings_member ON listings(member_id, id);
CREATE TABLE IF NOT EXISTS photos (listing_id INTEGER NOT NULL REFERENCES listings(id) ON DELETE CASCADE,
    slot INTEGER NOT NULL CHECK (slot BETWEEN 1 AND 4), mime TEXT NOT NULL, image BLOB NOT NULL,
    PRIMARY KEY (listing_id, slot));
