{
  "comment": "Lyrics sites asked by the editor, in this order. url: the page address; <artist> and <title> are the song's texts (modifiers such as <artist spaceto-> or <title reg1> apply first, then the text is encoded for the address). lyricsblock: class=NAME or id=NAME of the DIV holding the lyrics. image: Base64 of an icon file (may be empty). Sites change their pages: adjust or add entries here.",
  "data": [
    {
      "name": "AZLyrics",
      "url": "https://www.azlyrics.com/lyrics/<artist reg1 urlclear spaceto_ del_&+:;#@$~^=>/<title reg1 urlclear spaceto_ del_&+:;#@$~^=>.html",
      "lyricsblock": "class=col-xs-12 col-lg-8 text-center",
      "image": ""
    },
    {
      "name": "eLyrics",
      "url": "https://www.elyrics.net/read/<artist reg1 first>/<artist reg1 urlclear spaceto->-lyrics/<title reg1 urlclear spaceto->-lyrics.html",
      "lyricsblock": "id=inlyr",
      "image": ""
    },
    {
      "name": "LyricsTranslate",
      "url": "https://lyricstranslate.com/en/<artist reg1 urlclear spaceto->-<title reg1 urlclear spaceto->-lyrics.html",
      "lyricsblock": "id=song-body",
      "image": ""
    }
  ]
}
