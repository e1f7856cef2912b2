-- A catalogue as the program of layout 3 wrote it: three volumes added with cdkorv-cli (the first
-- with MD5) and one imported from the third's CSV file, with a description of one file; dumped by
-- the sqlite3 shell, folders moved to /media/landed.
PRAGMA user_version = 3;
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE ImageCo (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Path INTEGER NOT NULL,
    FileSize INTEGER NOT NULL,
    CRC32 INTEGER NOT NULL,
    MD51 INTEGER DEFAULT 0,
    MD52 INTEGER DEFAULT 0,
    MD53 INTEGER DEFAULT 0,
    MD54 INTEGER DEFAULT 0,
    Unread INTEGER NOT NULL DEFAULT 0);
INSERT INTO ImageCo VALUES(1,'IMG_0001.JPG',2,5,907060870,708854109,1982483388,-1851952711,-1832577264,0);
INSERT INTO ImageCo VALUES(2,'Übersicht.txt',3,11,1758155151,0,0,0,0,0);
INSERT INTO ImageCo VALUES(3,'copy of hello.txt',4,5,907060870,0,0,0,0,0);
INSERT INTO ImageCo VALUES(4,'empty.txt',5,0,0,0,0,0,0,0);
INSERT INTO ImageCo VALUES(5,'track01.mp3',5,3000,1591491784,0,0,0,0,0);
INSERT INTO ImageCo VALUES(6,'empty.txt',6,0,0,0,0,0,0,0);
INSERT INTO ImageCo VALUES(7,'track01.mp3',6,3000,1591491784,0,0,0,0,0);
CREATE TABLE Paths (
    PathNum INTEGER PRIMARY KEY AUTOINCREMENT,
    PathString TEXT NOT NULL,
    Media INTEGER NOT NULL,
    FilesCount INTEGER NOT NULL);
INSERT INTO Paths VALUES(1,'/media/landed/photos',1,0);
INSERT INTO Paths VALUES(2,'/media/landed/photos/2019',1,1);
INSERT INTO Paths VALUES(3,'/media/landed/docs',2,1);
INSERT INTO Paths VALUES(4,'/media/landed/docs/O''Neil',2,1);
INSERT INTO Paths VALUES(5,'/media/landed/music',3,2);
INSERT INTO Paths VALUES(6,'/',4,2);
CREATE TABLE Media (
    MediaNum INTEGER PRIMARY KEY AUTOINCREMENT,
    MediaPath INTEGER NOT NULL,
    MediaName TEXT NOT NULL,
    FilesCount INTEGER NOT NULL,
    MediaDesc TEXT,
    MediaSerial INTEGER DEFAULT 0,
    MediaTags TEXT,
    Complete INTEGER NOT NULL DEFAULT 1);
INSERT INTO Media VALUES(1,1,'Photos 2019',1,'Default volume description',0,NULL,1);
INSERT INTO Media VALUES(2,3,'Docs',2,'Default volume description',0,NULL,1);
INSERT INTO Media VALUES(3,5,'Music',2,'Default volume description',0,NULL,1);
INSERT INTO Media VALUES(4,6,'music',2,'/home/me/music.csv',0,NULL,1);
CREATE TABLE Descrs (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    FileNum INTEGER NOT NULL,
    DescString TEXT);
INSERT INTO Descrs VALUES(1,3,'the greeting, again');
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('Media',4);
INSERT INTO sqlite_sequence VALUES('Paths',6);
INSERT INTO sqlite_sequence VALUES('ImageCo',7);
INSERT INTO sqlite_sequence VALUES('Descrs',1);
CREATE INDEX indName ON ImageCo (Num >> 18, Name COLLATE NOCASE);
CREATE INDEX indImagePath ON ImageCo (Path);
CREATE INDEX indCrcSize ON ImageCo (Num >> 18, Unread, CRC32, FileSize);
CREATE INDEX indSize ON ImageCo (Num >> 18, Unread, FileSize);
CREATE INDEX indMd5 ON ImageCo (Num >> 18, MD51)
    WHERE MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0;
CREATE INDEX indMd5Size ON ImageCo (Num >> 18, FileSize)
    WHERE Unread = 0 AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0);
CREATE INDEX indPath ON Paths (Media, PathString COLLATE NOCASE);
CREATE INDEX indMedia ON Paths (Media);
CREATE INDEX indFileNum ON Descrs (FileNum);
COMMIT;
