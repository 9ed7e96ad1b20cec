-- A database as the keeper's first layout made it, without readings: the
-- starting point of the upgrade test and of the upgrade benchmark.
PRAGMA journal_mode = WAL;
CREATE TABLE readings (
  serial TEXT NOT NULL,
  id INTEGER NOT NULL,
  time INTEGER NOT NULL,
  radiation TEXT NOT NULL,
  radiation_value REAL NOT NULL,
  period INTEGER NOT NULL,
  stored_at INTEGER NOT NULL,
  PRIMARY KEY (time, serial, id, radiation, period)
) WITHOUT ROWID;
CREATE INDEX readings_by_serial ON readings (serial, time);
CREATE TABLE kept_counts (serial TEXT PRIMARY KEY, kept INTEGER NOT NULL) WITHOUT ROWID;
CREATE TRIGGER count_kept AFTER INSERT ON readings BEGIN
  INSERT INTO kept_counts VALUES (NEW.serial, 1)
    ON CONFLICT (serial) DO UPDATE SET kept = kept + 1;
END;
CREATE TRIGGER count_removed AFTER DELETE ON readings BEGIN
  UPDATE kept_counts SET kept = kept - 1 WHERE serial = OLD.serial;
END;
CREATE TRIGGER count_moved AFTER UPDATE OF serial ON readings BEGIN
  UPDATE kept_counts SET kept = kept - 1 WHERE serial = OLD.serial;
  INSERT INTO kept_counts VALUES (NEW.serial, 1)
    ON CONFLICT (serial) DO UPDATE SET kept = kept + 1;
END;
PRAGMA application_id = 1684171632;
PRAGMA user_version = 1;
