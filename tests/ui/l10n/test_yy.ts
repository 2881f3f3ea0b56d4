<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A second made-up language, told apart from the first by its one entry. -->
<TS version="2.1" language="yy" sourcelanguage="en">
<context>
    <name>TestWindow</name>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
</context>
</TS>
