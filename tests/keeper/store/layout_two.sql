-- A database as the keeper's second layout made it (the first with the hourly
-- and daily rollups), without readings: the starting point of upgrade tests.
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
CREATE TABLE hourly (
  serial TEXT NOT NULL,
  start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  sum REAL NOT NULL,
  min REAL NOT NULL,
  max REAL NOT NULL,
  PRIMARY KEY (serial, start)
) WITHOUT ROWID;
CREATE TRIGGER hourly_added AFTER INSERT ON readings BEGIN
  INSERT INTO hourly VALUES (NEW.serial, (NEW.time - ((NEW.time % 3600) + 3600) % 3600), 1, NEW.radiation_value, NEW.radiation_value,
                         NEW.radiation_value)
    ON CONFLICT (serial, start) DO UPDATE SET count = count + 1,
      sum = sum + excluded.sum, min = min(min, excluded.min), max = max(max, excluded.max);
 END;
CREATE TRIGGER hourly_removed AFTER DELETE ON readings BEGIN
  UPDATE hourly SET count = count - 1, sum = sum - OLD.radiation_value
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 3600) + 3600) % 3600);
  DELETE FROM hourly WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 3600) + 3600) % 3600) AND count <= 0;
  UPDATE hourly SET
      min = (SELECT min(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 3600) + 3600) % 3600) AND time < (OLD.time - ((OLD.time % 3600) + 3600) % 3600) + 3600),
      max = (SELECT max(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 3600) + 3600) % 3600) AND time < (OLD.time - ((OLD.time % 3600) + 3600) % 3600) + 3600)
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 3600) + 3600) % 3600)
      AND (OLD.radiation_value <= min OR OLD.radiation_value >= max);
 END;
CREATE TRIGGER hourly_changed AFTER UPDATE OF serial, time, radiation_value ON readings BEGIN

  UPDATE hourly SET count = count - 1, sum = sum - OLD.radiation_value
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 3600) + 3600) % 3600);
  DELETE FROM hourly WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 3600) + 3600) % 3600) AND count <= 0;
  UPDATE hourly SET
      min = (SELECT min(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 3600) + 3600) % 3600) AND time < (OLD.time - ((OLD.time % 3600) + 3600) % 3600) + 3600),
      max = (SELECT max(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 3600) + 3600) % 3600) AND time < (OLD.time - ((OLD.time % 3600) + 3600) % 3600) + 3600)
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 3600) + 3600) % 3600)
      AND (OLD.radiation_value <= min OR OLD.radiation_value >= max);

  INSERT INTO hourly VALUES (NEW.serial, (NEW.time - ((NEW.time % 3600) + 3600) % 3600), 1, NEW.radiation_value, NEW.radiation_value,
                         NEW.radiation_value)
    ON CONFLICT (serial, start) DO UPDATE SET count = count + 1,
      sum = sum + excluded.sum, min = min(min, excluded.min), max = max(max, excluded.max);

END;
CREATE TABLE daily (
  serial TEXT NOT NULL,
  start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  sum REAL NOT NULL,
  min REAL NOT NULL,
  max REAL NOT NULL,
  PRIMARY KEY (serial, start)
) WITHOUT ROWID;
CREATE TRIGGER daily_added AFTER INSERT ON readings BEGIN
  INSERT INTO daily VALUES (NEW.serial, (NEW.time - ((NEW.time % 86400) + 86400) % 86400), 1, NEW.radiation_value, NEW.radiation_value,
                         NEW.radiation_value)
    ON CONFLICT (serial, start) DO UPDATE SET count = count + 1,
      sum = sum + excluded.sum, min = min(min, excluded.min), max = max(max, excluded.max);
 END;
CREATE TRIGGER daily_removed AFTER DELETE ON readings BEGIN
  UPDATE daily SET count = count - 1, sum = sum - OLD.radiation_value
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 86400) + 86400) % 86400);
  DELETE FROM daily WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 86400) + 86400) % 86400) AND count <= 0;
  UPDATE daily SET
      min = (SELECT min(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 86400) + 86400) % 86400) AND time < (OLD.time - ((OLD.time % 86400) + 86400) % 86400) + 86400),
      max = (SELECT max(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 86400) + 86400) % 86400) AND time < (OLD.time - ((OLD.time % 86400) + 86400) % 86400) + 86400)
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 86400) + 86400) % 86400)
      AND (OLD.radiation_value <= min OR OLD.radiation_value >= max);
 END;
CREATE TRIGGER daily_changed AFTER UPDATE OF serial, time, radiation_value ON readings BEGIN

  UPDATE daily SET count = count - 1, sum = sum - OLD.radiation_value
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 86400) + 86400) % 86400);
  DELETE FROM daily WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 86400) + 86400) % 86400) AND count <= 0;
  UPDATE daily SET
      min = (SELECT min(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 86400) + 86400) % 86400) AND time < (OLD.time - ((OLD.time % 86400) + 86400) % 86400) + 86400),
      max = (SELECT max(radiation_value) FROM readings
             WHERE serial = OLD.serial AND time >= (OLD.time - ((OLD.time % 86400) + 86400) % 86400) AND time < (OLD.time - ((OLD.time % 86400) + 86400) % 86400) + 86400)
    WHERE serial = OLD.serial AND start = (OLD.time - ((OLD.time % 86400) + 86400) % 86400)
      AND (OLD.radiation_value <= min OR OLD.radiation_value >= max);

  INSERT INTO daily VALUES (NEW.serial, (NEW.time - ((NEW.time % 86400) + 86400) % 86400), 1, NEW.radiation_value, NEW.radiation_value,
                         NEW.radiation_value)
    ON CONFLICT (serial, start) DO UPDATE SET count = count + 1,
      sum = sum + excluded.sum, min = min(min, excluded.min), max = max(max, excluded.max);

END;
PRAGMA application_id = 1684171632;
PRAGMA user_version = 2;
