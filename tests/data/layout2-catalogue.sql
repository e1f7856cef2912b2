-- A catalogue as the program of layout 2 wrote it: three volumes added with cdkorv-cli (the first
-- with MD5), dumped by the sqlite3 shell, folders moved to /media/landed.
PRAGMA user_version = 2;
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
INSERT INTO ImageCo VALUES(2,'Übersicht.txt',3,10,-1686534794,0,0,0,0,0);
INSERT INTO ImageCo VALUES(3,'copy of hello.txt',4,5,907060870,0,0,0,0,0);
INSERT INTO ImageCo VALUES(4,'empty.txt',5,0,0,0,0,0,0,0);
INSERT INTO ImageCo VALUES(5,'track01.mp3',5,3000,-412979281,0,0,0,0,0);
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
CREATE TABLE Descrs (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    FileNum INTEGER NOT NULL,
    DescString TEXT);
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('Media',3);
INSERT INTO sqlite_sequence VALUES('Paths',5);
INSERT INTO sqlite_sequence VALUES('ImageCo',5);
CREATE INDEX indName ON ImageCo (Name COLLATE NOCASE);
CREATE INDEX indImagePath ON ImageCo (Path);
CREATE INDEX indCrcSize ON ImageCo (CRC32, FileSize);
CREATE INDEX indSize ON ImageCo (FileSize);
CREATE INDEX indMd5 ON ImageCo (MD51);
CREATE INDEX indPath ON Paths (PathString COLLATE NOCASE);
CREATE INDEX indMedia ON Paths (Media);
CREATE INDEX indFileNum ON Descrs (FileNum);
COMMIT;
