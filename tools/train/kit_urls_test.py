"""Tests of the addresses given to kit pages whose phishing host is unknown."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit_urls as ku  # noqa: E402


class KitUrlsTest(unittest.TestCase):
    def test_links_are_the_places_mail_sends_people_to(self):
        html = (b'<a href="https://login.evil.example/x?a=1">go</a> '
                b'<img src="https://cdn.example/logo.png"> <a href=\'http://short.example/q\'>'
                b'<a href="https://x.example/style.css?v=2"> <a href="https://nodot/">'
                b'<a href="mailto:a@b.example">')
        text = b"Visit https://verify.example/login.php, now.\nhttps://second.example/p"
        self.assertEqual(ku.links_of([html, text]), {
            "https://login.evil.example/x?a=1", "http://short.example/q",
            "https://verify.example/login.php", "https://second.example/p"})

    def test_message_parts_and_raw_fallback(self):
        msg = (b"Subject: x\nMIME-Version: 1.0\nContent-Type: text/html\n"
               b"Content-Transfer-Encoding: base64\n\nPGEgaHJlZj0iaHR0cHM6Ly9hLmV4YW1wbGUvIj4=\n")
        self.assertEqual(ku.links_of(ku.message_texts(msg)), {"https://a.example/"})

    def test_white_hosts_are_dropped(self):
        urls = {"https://www.paypal.com/x", "https://paypa1.example/x", "https://WWW.PayPal.com/y"}
        asked = []

        def is_white(hosts):
            asked.append(hosts)
            return {"www.paypal.com"}

        self.assertEqual(ku.drop_white(urls, is_white), ["https://paypa1.example/x"])
        self.assertEqual(asked, [["paypa1.example", "www.paypal.com"]])

    def test_only_phishing_pages_without_an_address_are_given_one(self):
        pages = {"web/3.html": ("phishing", ""), "web/1.html": ("phishing", "https://own.example/"),
                 "web/2.html": ("legit", ""), "web/4.html": ("phishing", "")}
        pool = ["https://a.example/", "https://b.example/", "https://c.example/"]
        got = ku.assign(pages, pool, seed=4)
        self.assertEqual(got["web/1.html"], "https://own.example/")
        self.assertEqual(got["web/2.html"], "")
        self.assertIn(got["web/3.html"], pool)
        self.assertIn(got["web/4.html"], pool)
        # The same seed and pool give the same addresses whatever the order of the pages.
        self.assertEqual(ku.assign(dict(reversed(list(pages.items()))), pool, seed=4), got)
        self.assertEqual(ku.assign(pages, [], seed=4)["web/3.html"], "")


if __name__ == "__main__":
    unittest.main()
